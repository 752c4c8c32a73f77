#!/usr/bin/env bash
# Installs what is missing, builds the native and both Windows targets and runs every test:
# natively, the 64-bit Windows build under 64-bit Wine, and the 32-bit Windows build (the
# product) under 32-bit Wine, which runs on this machine where its kernel runs 32-bit code
# and inside a VM where it does not (tools/vm/road.sh; RT_WIN32_ROAD=vm forces the VM).
# Then the kit as an application writer gets it (tools/check-kit.sh): each build installed,
# the example built against it and its tests run (natively, and for 32-bit Windows on the
# same road as the win32 suite), the reference, and the packages with what is inside them.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

road=$(tools/vm/road.sh)
export RT_WIN32_ROAD=$road  # install-deps.sh installs for the same road
tools/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
status=0

configure_and_build() {
  local preset=$1
  shift
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
}

# The benchmark programs are built too (not run: see docs/performance.md), so
# that they keep compiling.
configure_and_build native -DRT_BENCH=ON
# NOTE: CTest records the path of the Python that runs the end-to-end tests; this one is
# at the same path inside the VM.
# In the VM code runs 11-17 times slower (a Wine program's start 30 times): the tests'
# time-outs are scaled for it, and the longest sweeps take a sample there (they run
# whole natively and under 64-bit Wine).
timeout_scale=1 emulated=OFF
[ "$road" != vm ] || timeout_scale=4 emulated=ON
configure_and_build win32 -DPython3_EXECUTABLE=/usr/bin/python3 \
  -DRT_TEST_TIMEOUT_SCALE=$timeout_scale -DRT_TEST_EMULATED=$emulated \
  -DRT_WEB_GATEWAY="$([ "$road" = vm ] || echo "$PWD/build/native/bin/rtweb")"
configure_and_build win64 -DRT_WEB_GATEWAY="$PWD/build/native/bin/rtweb"

ctest --preset native -j "$jobs" || status=1

# --- Sanitizers: the whole native suite again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (CMakePresets.json "asan"); any report fails its test.
configure_and_build asan
ctest --preset asan -j "$jobs" || status=1
# --- end of the sanitizer run

# --- The kit: installed, and the example built against it (its native tests run here).
kit_ready=1
tools/check-kit.sh install example || { status=1; kit_ready=0; }
example_win32=build/kit/example-win32
# --- end of the kit's first steps

# Runs a Windows test preset under this machine's Wine, in a Wine prefix of its own whose
# server is started once and kept running, so that each test program starts in tens of
# milliseconds instead of seconds. Test folders given after the loader (built with the
# same toolchain) run in the same prefix after the preset's tests.
wineserver=
trap '[ -z "$wineserver" ] || "$wineserver" -k </dev/null >/dev/null 2>&1 || true' EXIT
trap 'exit 130' INT TERM
run_under_wine() {  # PRESET WINESERVER LOADER [TEST-DIR...]
  local preset=$1 loader=$3 result=0 dir start
  wineserver=$2
  export WINESERVER=$wineserver WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEPREFIX="$PWD/build/$preset/wineprefix"
  unset DISPLAY
  mkdir -p "$WINEPREFIX"
  "$wineserver" -p </dev/null >/dev/null 2>&1
  "$loader" cmd /c exit </dev/null >/dev/null 2>&1 || true
  # Wine's desktop process ends a few seconds after the last program on the desktop; started
  # again by a test program, it inherits that program's standard error, and CTest's reader
  # then waits for every other program on the desktop. A program that waits for ever keeps
  # the warm-up's desktop process alive (as in the VM's init).
  # (A FIFO opened for reading and writing never reaches its end: no writer process needed.)
  local hold="$WINEPREFIX/desktop-hold"
  rm -f "$hold" && mkfifo "$hold"
  "$loader" cmd /c pause <>"$hold" >/dev/null 2>&1 &
  ctest --preset "$preset" -j "$jobs" || result=1
  for dir in "${@:4}"; do
    start=$SECONDS
    ctest --test-dir "$dir" --no-tests=error --output-on-failure || result=1
    echo "test-all: the tests in $dir took $((SECONDS - start)) s"
  done
  "$wineserver" -k </dev/null >/dev/null 2>&1 || true
  wait $! 2>/dev/null || true
  rm -f "$hold"
  wineserver=
  return $result
}

# 64-bit Wine runs on every machine of this kind.
run_under_wine win64 /usr/lib/wine/wineserver64 /usr/lib/wine/wine64 || status=1

# The 32-bit example's tests run beside the win32 suite (where the kit's first steps built it).
win32_extra=()
[ $kit_ready -eq 0 ] || win32_extra=("$example_win32")
case "$road" in
  host)
    run_under_wine win32 /usr/bin/wineserver wine "${win32_extra[@]}" || status=1
    ;;
  vm)
    # The whole suite, and the example's tests, in one VM call: a boot costs about 15 s.
    # NOTE: code runs 11-17 times slower in the VM than here, and CTest's --timeout only
    # covers tests without a TIMEOUT of their own: the tests' time-outs must allow for it.
    echo "test-all: the 32-bit Windows tests run in a VM (tools/vm/run.sh)"
    # shellcheck disable=SC2016  # expanded inside the VM
    tools/vm/run.sh bash -c '
      suite=0 example=0
      ctest --preset win32 -j 2 || suite=$?
      for dir in "$@"; do
        start=$SECONDS
        ctest --test-dir "$dir" --no-tests=error --output-on-failure || example=$?
        echo "test-all: the tests in $dir took $((SECONDS - start)) s"
      done
      echo "test-all: in the VM, the win32 suite ended with $suite, the example with $example"
      [ $suite -eq 0 ] && [ $example -eq 0 ]' vm-tests "${win32_extra[@]}" || status=1
    ;;
esac

# --- The kit's last steps: the reference, and the packages with what is inside them.
tools/check-kit.sh reference packages || status=1

exit $status
