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
# The 32-bit Windows tests run under this machine's 32-bit Wine where the kernel runs 32-bit
# code, else inside a VM that tools/vm/build-image.sh builds from Debian's packages.
road=$("$here/vm/road.sh")
want_wine32=0
case "$road" in
  host)
    want_wine32=1
    installed wine32:i386 || need+=(wine wine32:i386)
    ;;
  vm)
    have qemu-system-x86_64 || need+=(qemu-system-x86)
    [ -f /usr/share/qemu/qboot.rom ] || need+=(qemu-system-data)
    have debootstrap || need+=(debootstrap)
    have mkfs.ext4 || need+=(e2fsprogs)
    ;;
esac
# The terminal program: Qt 6 Widgets, and a font (without one every glyph is a box).
installed qt6-base-dev || need+=(qt6-base-dev)
installed fonts-dejavu-core || need+=(fonts-dejavu-core)
# The benchmark: its codec reference (header only; bench/run.sh), and valgrind, which
# counts the server's own work (bench/server_work.py).
installed libmsgpack-cxx-dev || need+=(libmsgpack-cxx-dev)
have valgrind || need+=(valgrind)
# The reference of the public headers (docs/Doxyfile) and the packages' checks
# (tools/check-kit.sh): CPack's .deb takes its dependencies from dpkg-shlibdeps, which it
# runs on the files that `file` says are programs; pkg-config reads the installed .pc files.
have doxygen || need+=(doxygen)
have dpkg-deb || need+=(dpkg)
have dpkg-shlibdeps || need+=(dpkg-dev)
have file || need+=(file)
have unzip || need+=(unzip)
have pkg-config || need+=(pkg-config)
have curl || need+=(curl)  # the installed web gateway serving its page
# The example links the system's GoogleTest natively instead of building it again.
installed libgtest-dev || need+=(libgtest-dev)
# Hosting: TLS in the terminal and the test terminal (OpenSSL), the engines in front of the
# server (stunnel, HAProxy; systemd-socket-activate and systemd-analyze come with systemd),
# and openssl to make the tests' throwaway CA.
installed libssl-dev || need+=(libssl-dev)
have openssl || need+=(openssl)
have stunnel4 || need+=(stunnel4)
have haproxy || need+=(haproxy)
have systemd-socket-activate || need+=(systemd)
# The web gateway: Boost.Beast (HTTP, WebSocket) and JSON for the page's messages.
installed libboost-dev || need+=(libboost-dev); installed nlohmann-json3-dev || need+=(nlohmann-json3-dev)
# Its browser test: headless Chromium, and puppeteer-core as web/browser/package-lock.json
# pins it (npm ci, once npm is there).
[ -x /usr/lib/chromium/chromium-headless-shell ] || need+=(chromium-headless-shell)
have npm || need+=(npm)
if have npm && [ ! -d "$here/../web/browser/node_modules/puppeteer-core" ]; then
  (cd "$here/../web/browser" && npm ci --no-audit --no-fund --ignore-scripts >/dev/null)
fi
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
# (Read whole before grep -q, which stops at its match: the writer would die of SIGPIPE.)
foreign=$(dpkg --print-foreign-architectures)
if [ $want_wine32 -eq 1 ] && ! grep -qx i386 <<<"$foreign"; then
  dpkg --add-architecture i386
fi
echo "install-deps: installing ${need[*]}"
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
