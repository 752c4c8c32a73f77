#!/usr/bin/env bash
# Runs the terminal's GUI tests against the Windows server under Wine:
#   with-wine-server.sh SOURCE_DIR BUILD_DIR TEST_PROGRAM
# The 32-bit build under 32-bit Wine where this machine runs 32-bit programs, else the
# 64-bit build under 64-bit Wine. Exit status 77 (skipped) when that build or Wine is absent.
set -u
source_dir=$1
build_dir=$2
test_program=$3

if "$source_dir/tools/runs-i386.sh"; then
  windows=win32; loader=wine; wineserver=/usr/bin/wineserver
else
  windows=win64; loader=/usr/lib/wine/wine64; wineserver=/usr/lib/wine/wineserver64
fi
server="$source_dir/build/$windows/bin/rtserver.exe"
if [ ! -f "$server" ]; then
  echo "SKIPPED: $server is not built (cmake --preset $windows && cmake --build --preset $windows)"
  exit 77
fi
if ! command -v "$loader" >/dev/null 2>&1 || [ ! -x "$wineserver" ]; then
  echo "SKIPPED: Wine ($loader, $wineserver) is not installed (tools/install-deps.sh)"
  exit 77
fi

# A prefix of our own with one server kept running for the whole run (each start then
# takes tens of milliseconds instead of seconds); it is stopped on every way out.
export WINEPREFIX="$build_dir/wineprefix-terminal"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINESERVER=$wineserver
unset DISPLAY
mkdir -p "$WINEPREFIX"
"$wineserver" -p </dev/null >/dev/null 2>&1
trap '"$wineserver" -k </dev/null >/dev/null 2>&1 || true' EXIT
"$loader" cmd /c exit </dev/null >/dev/null 2>&1 || true

echo "server: $loader $server"
RT_SERVER_COMMAND="$loader $server" RT_PICTURE_DIR="$build_dir/artifacts/screenshots-wine" \
  "$test_program" --gtest_filter='TerminalGui.*'
