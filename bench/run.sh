#!/usr/bin/env bash
# Builds the benchmark (release, RT_BENCH=ON) and prints every figure beside its goal.
#
#     bench/run.sh [rtbench options and parts]     natively
#     bench/run.sh --wine [rtbench options]         the wire figures of the Windows build
#                                                   under Wine (32-bit where the kernel runs
#                                                   it, else 64-bit)
#     bench/run.sh --hosting [rtbench_hosting options and parts]
#                                                   sessions of rtserver started by
#                                                   systemd-socket-activate, a process each:
#                                                   memory, start and load
#     bench/run.sh --web [rtbench_web options]      the web gateway (rtweb) in front of such
#                                                   sessions: its round trip beside the client
#                                                   library's, its memory per idle session,
#                                                   1,000 idle sessions
#
# RT_BENCH_BUILD=DIR builds the native programs in DIR instead of build/native.
# Exits 1 when a goal is missed, 2 when the benchmark could not run.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh  # msgpack-c, the codec's reference, among the rest

build() {
  cmake --preset "$1" -DRT_BENCH=ON >/dev/null
  cmake --build --preset "$1" -j 2 --target "${@:2}" >/dev/null
}

native=${RT_BENCH_BUILD:-build/native}
build_native() {
  if [[ -z "${RT_BENCH_BUILD:-}" ]]; then
    build native "$@"
    return
  fi
  cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRT_BENCH=ON >/dev/null
  cmake --build "$native" -j 2 --target "$@" >/dev/null
}

case "${1:-}" in
--wine)
  shift
  ;;
--hosting)
  shift
  build_native rtbench_hosting rtbench_activated_bare rtserver
  exec "$native/bin/rtbench_hosting" --bin-dir "$native/bin" "$@"
  ;;
--web)
  shift
  build_native rtserver
  # Without Boost or nlohmann's JSON neither rtweb nor rtbench_web is a target.
  build_native rtbench_web rtbench_hostile rtweb || {
    echo "bench/run.sh: rtbench_web did not build (the web gateway needs libboost-dev and nlohmann-json3-dev)" >&2
    exit 2
  }
  exec "$native/bin/rtbench_web" --bin-dir "$native/bin" "$@"
  ;;
*)
  build_native rtbench rtbench_server rtbench_memory_server rtbench_bare
  exec "$native/bin/rtbench" --bin-dir "$native/bin" "$@"
  ;;
esac

build_native rtbench
if tools/runs-i386.sh; then
  windows=win32 loader=wine
  export WINESERVER=/usr/bin/wineserver
else
  windows=win64 loader=/usr/lib/wine/wine64
  export WINESERVER=/usr/lib/wine/wineserver64
fi
build "$windows" rtbench_server rtbench_bare

# A Wine prefix of our own with a server kept running, as for the Windows tests.
export WINEDEBUG=-all
export WINEPREFIX="$PWD/build/$windows/wineprefix"
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
mkdir -p "$WINEPREFIX"
# The Wine server runs where rtbench puts the servers (the second processor it may use), so
# that its share of each exchange does not wander between processors either.
server_cpu=$(python3 -c 'import os; c = sorted(os.sched_getaffinity(0)); print(c[1] if len(c) > 1 else c[0])')
taskset -c "$server_cpu" "$WINESERVER" -p </dev/null >/dev/null 2>&1
trap '"$WINESERVER" -k </dev/null >/dev/null 2>&1 || true' EXIT
"$loader" cmd /c exit </dev/null >/dev/null 2>&1 || true
status=0
"$native/bin/rtbench" --bin-dir "build/$windows/bin" --launcher "$loader" --exe-suffix .exe \
  --scale 0.05 "$@" wire || status=$?
exit $status
