#!/usr/bin/env bash
# Builds the server and the terminal if needed, starts the server and connects the terminal:
#
#   tools/run-server.sh [PORT]                    the demo's frame on screen (port 9215 if absent)
#   tools/run-server.sh --screenshots DIR [PORT]  no display needed: the terminal takes the demo
#                                                 tour headless and writes PNG pictures into DIR
#   tools/run-server.sh --server-only [PORT]      the server alone, for a terminal elsewhere
#
# Ends with the server's exit code (0 after the frame was closed), or the terminal's when it
# failed.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=screen
pictures=
port=9215
while [ $# -gt 0 ]; do
  case "$1" in
    --screenshots) mode=pictures; pictures=${2:?"--screenshots needs a directory"}; shift 2 ;;
    --server-only) mode=server; shift ;;
    -*) echo "usage: tools/run-server.sh [--screenshots DIR | --server-only] [PORT]" >&2; exit 64 ;;
    *) port=$1; shift ;;
  esac
done

if [ "$mode" = screen ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-server: no display here to show the terminal on; try tools/run-server.sh --screenshots DIR (pictures of the demo tour) or --server-only" >&2
  exit 1
fi

if [ ! -f build/native/build.ninja ]; then
  tools/install-deps.sh
  cmake --preset native >/dev/null
fi
cmake --build --preset native --target rtserver rtterminal >/dev/null

if [ "$mode" = server ]; then
  exec build/native/bin/rtserver "$port"
fi

build/native/bin/rtserver "$port" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
terminal_args=("127.0.0.1:$port")
if [ "$mode" = pictures ]; then
  mkdir -p "$pictures"
  terminal_args+=(--screenshots "$pictures")
fi
terminal_status=0
build/native/bin/rtterminal "${terminal_args[@]}" || terminal_status=$?
server_status=0
if [ $terminal_status -eq 0 ]; then
  wait "$server" || server_status=$?
fi
trap - EXIT
kill "$server" 2>/dev/null || true
if [ $terminal_status -ne 0 ]; then
  exit $terminal_status
fi
exit $server_status
