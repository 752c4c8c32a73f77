#!/usr/bin/env bash
# Runs a command under Wine on an X display of its own:
#   with-display.sh LOADER PREFIX COMMAND...
# Starts Xvfb on a free display number, and a Wine prefix with its own server in PREFIX (a
# Wine desktop started without a display would refuse windows); runs COMMAND with DISPLAY
# set; stops both on every way out. Exit status 77 (skipped) when Xvfb is not installed.
set -u
loader=$1
mkdir -p "$2"
prefix=$(cd "$2" && pwd)
shift 2
case "$loader" in
  *wine64) wineserver=/usr/lib/wine/wineserver64 ;;
  *) wineserver=/usr/bin/wineserver ;;
esac
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "SKIPPED: Xvfb is not installed (tools/install-deps.sh)"
  exit 77
fi

# Xvfb picks a free display number itself and writes it to the pipe.
number_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
xvfb=$!
export WINEPREFIX=$prefix WINESERVER=$wineserver WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
stop() {
  "$wineserver" -k </dev/null >/dev/null 2>&1 || true
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -f "$number_file"
}
trap stop EXIT
for _ in $(seq 100); do
  [ -s "$number_file" ] && break
  sleep 0.1
done
if [ ! -s "$number_file" ]; then
  echo "with-display: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=:$(head -n 1 "$number_file")
echo "with-display: DISPLAY=$DISPLAY"

"$wineserver" -p </dev/null >/dev/null 2>&1
"$loader" cmd /c exit </dev/null >/dev/null 2>&1 || true
"$@"
