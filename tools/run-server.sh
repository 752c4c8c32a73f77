#!/usr/bin/env bash
# Builds what the chosen mode needs, starts the demo server and shows it, in the Qt terminal
# or in a browser through the web gateway:
#
#   tools/run-server.sh [PORT]                    the demo's frame on screen (port 9215 if absent)
#   tools/run-server.sh --screenshots DIR [PORT]  no display needed: the terminal takes the demo
#                                                 tour headless and writes PNG pictures into DIR
#   tools/run-server.sh --server-only [PORT]      the server alone, for a terminal elsewhere
#   tools/run-server.sh --web [PORT]              the demo in a browser: the gateway on
#                                                 127.0.0.1:PORT (8080 if absent) in front of
#                                                 socket activation on 127.0.0.1:9215, a fresh
#                                                 server per browser session; Ctrl-C stops both.
#                                                 Open it as 127.0.0.1 or localhost: the
#                                                 gateway answers to no other host name
#   tools/run-server.sh --web --screenshots DIR   the demo's tour in the headless browser (on
#                                                 ports of its own), its PNG pictures in DIR
#
# Ends with the server's exit code (0 after the frame was closed), or the terminal's when it
# failed; --web with 0 once stopped by Ctrl-C (1 when the gateway or the socket activation
# ended by itself), --web --screenshots with the tour's (0 when it passed, 77 when this
# machine has no browser). The build folder is build/native (the preset), or $RT_BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: tools/run-server.sh [--web] [--screenshots DIR | --server-only] [PORT]"
mode=screen
web=0
pictures=
port=
while [ $# -gt 0 ]; do
  case "$1" in
    --screenshots) mode=pictures; pictures=${2:?"--screenshots needs a directory"}; shift 2 ;;
    --server-only) mode=server; shift ;;
    --web) web=1; shift ;;
    -*) echo "$usage" >&2; exit 64 ;;
    *) port=$1; shift ;;
  esac
done
if [ $web -eq 1 ]; then
  case "$mode" in
    server) echo "$usage" >&2; exit 64 ;;
    pictures)
      mode=web-pictures
      if [ -n "$port" ]; then
        echo "run-server: the browser tour takes loopback ports of its own; no PORT with --web --screenshots" >&2
        exit 64
      fi ;;
    *) mode=web ;;
  esac
fi
if [ -z "$port" ]; then
  if [ "$mode" = web ]; then port=8080; else port=9215; fi
fi
# Behind the gateway: the address the socket activation listens on.
web_server_address=127.0.0.1:9215

if [ "$mode" = screen ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-server: no display here to show the terminal on; try tools/run-server.sh --screenshots DIR (pictures of the demo tour), --web (the demo in a browser) or --server-only" >&2
  exit 1
fi

build=${RT_BUILD_DIR:-build/native}
if [ ! -f "$build/build.ninja" ]; then
  tools/install-deps.sh
  if [ "$build" = build/native ]; then
    cmake --preset native >/dev/null
  else
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
fi
case "$mode" in
  web | web-pictures)
    # The browser's tour needs Node, puppeteer-core (pinned in web/browser) and the browser.
    if [ "$mode" = web-pictures ] && { ! command -v node >/dev/null ||
         [ ! -d web/browser/node_modules/puppeteer-core ] ||
         [ ! -x /usr/lib/chromium/chromium-headless-shell ]; }; then
      tools/install-deps.sh
    fi
    # rtweb brings its page's files next to it.
    targets=(rtserver rtweb) ;;
  *) targets=(rtserver rtterminal) ;;
esac
cmake --build "$build" --target "${targets[@]}" >/dev/null
bin=$build/bin

case "$mode" in
  server)
    exec "$bin/rtserver" "$port" ;;
  web-pictures)
    mkdir -p "$pictures"
    tour_status=0
    node web/browser/tour.mjs --rtserver "$bin/rtserver" --rtweb "$bin/rtweb" \
      --artifacts "$pictures" || tour_status=$?
    exit $tour_status ;;
  web)
    if ! command -v systemd-socket-activate >/dev/null; then
      echo "run-server: --web needs systemd-socket-activate (Debian's systemd)" >&2
      exit 1
    fi
    systemd-socket-activate -l "$web_server_address" --accept "$bin/rtserver" &
    activator=$!
    "$bin/rtweb" --server "$web_server_address" --listen "127.0.0.1:$port" &
    gateway=$!
    # The gateway first: it closes its sessions' server connections, and those servers end
    # as they do when a terminal is lost. A script's background programs ignore Ctrl-C, so
    # the trap passes it on.
    stop_web() {
      kill -TERM "$gateway" 2>/dev/null || true
      wait "$gateway" 2>/dev/null || true
      kill -TERM "$activator" 2>/dev/null || true
      wait "$activator" 2>/dev/null || true
    }
    trap 'stop_web; exit 0' INT TERM
    trap stop_web EXIT
    echo "run-server: open http://127.0.0.1:$port/ in a browser (each tab its own server); Ctrl-C stops" >&2
    wait -n "$gateway" "$activator" || true
    echo "run-server: the gateway or the socket activation ended by itself" >&2
    exit 1 ;;
esac

"$bin/rtserver" "$port" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
terminal_args=("127.0.0.1:$port")
if [ "$mode" = pictures ]; then
  mkdir -p "$pictures"
  terminal_args+=(--screenshots "$pictures")
fi
terminal_status=0
"$bin/rtterminal" "${terminal_args[@]}" || terminal_status=$?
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
