#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs every test, native and under Wine.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset native
cmake --build --preset native -j "$jobs"
cmake --preset win32
cmake --build --preset win32 -j "$jobs"

status=0
ctest --preset native -j "$jobs" || status=1

# Wine: a prefix of our own, started once and kept running for the whole test run, so that
# each test program starts in tens of milliseconds instead of seconds.
export WINEDEBUG=-all
export WINEPREFIX="$PWD/build/win32/wineprefix"
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine cmd /c exit >/dev/null 2>&1 || true
ctest --preset win32 -j "$jobs" || status=1

exit $status
