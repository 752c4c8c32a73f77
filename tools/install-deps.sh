#!/usr/bin/env bash
# Installs what the builds and tests need on a fresh Debian machine; quick when all is present.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

need=()
have() { command -v "$1" >/dev/null 2>&1; }
installed() { dpkg -s "$1" >/dev/null 2>&1; }
have cmake || need+=(cmake)
have ninja || need+=(ninja-build)
have g++ || need+=(g++)
have python3 || need+=(python3)
# The mailer's test runs a real SMTP server on loopback (for the system's Python).
installed python3-aiosmtpd || need+=(python3-aiosmtpd)
[ -d /usr/src/googletest/googletest ] || need+=(googletest)
have i686-w64-mingw32-g++-posix || need+=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix)
have x86_64-w64-mingw32-g++-posix || need+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix)
[ -x /usr/lib/wine/wine64 ] || need+=(wine64)
# 32-bit Wine runs only where the kernel starts 32-bit programs; elsewhere the Windows tests
# run in the 64-bit build under 64-bit Wine.
want_wine32=0
if "$here/runs-i386.sh"; then
  want_wine32=1
  installed wine32:i386 || need+=(wine wine32:i386)
fi
# The terminal program: Qt 6 Widgets, and a font (without one every glyph is a box).
installed qt6-base-dev || need+=(qt6-base-dev)
installed fonts-dejavu-core || need+=(fonts-dejavu-core)
# Real windows under Wine: an X display of their own, a way to press keys, and pictures.
have Xvfb || need+=(xvfb)
have xdotool || need+=(xdotool)
have import || need+=(imagemagick)

if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing ${need[*]}; run as root to install them" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if [ $want_wine32 -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
echo "install-deps: installing ${need[*]}"
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
