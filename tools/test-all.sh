#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs every test, native and under Wine.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
status=0

configure_and_build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

configure_and_build native
configure_and_build win32   # the product for Windows: always built

ctest --preset native -j "$jobs" || status=1

# --- Sanitizers: the whole native suite again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (CMakePresets.json "asan"); any report fails its test.
configure_and_build asan
ctest --preset asan -j "$jobs" || status=1
# --- end of the sanitizer run

# The Windows tests run under Wine: the 32-bit build where this machine can run 32-bit
# programs, else the same sources built for 64-bit Windows under 64-bit Wine.
if tools/runs-i386.sh; then
  windows=win32
  export WINESERVER=/usr/bin/wineserver
  loader=wine
else
  echo "test-all: this kernel does not run 32-bit programs; the Windows tests run in the 64-bit build"
  windows=win64
  configure_and_build win64
  export WINESERVER=/usr/lib/wine/wineserver64
  loader=/usr/lib/wine/wine64
fi

# A Wine prefix of our own, started once and kept running for the whole run, so that each
# test program starts in tens of milliseconds instead of seconds.
export WINEDEBUG=-all
export WINEPREFIX="$PWD/build/$windows/wineprefix"
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
mkdir -p "$WINEPREFIX"
"$WINESERVER" -p </dev/null >/dev/null 2>&1
trap '"$WINESERVER" -k </dev/null >/dev/null 2>&1 || true' EXIT
"$loader" cmd /c exit </dev/null >/dev/null 2>&1 || true
ctest --preset "$windows" -j "$jobs" || status=1

exit $status
