#!/usr/bin/env bash
# Tests the package checks of tools/check-kit.sh on packages made here, so that the checks
# themselves are known to pass on good packages and to fail on bad ones:
#   - the deployment paths and stunnel's exec target on a .deb whose listing goes on long
#     after that file (the pipe into grep -q that cut dpkg-deb's tar off is shown to fail
#     on it, the check to pass), and on one where the target is not executable;
#   - each role's Depends, good and bad;
#   - a package's listing against its role's files: exact, one missing, one too many;
#   - the notes of a program started in the background, read at once (the installed
#     gateway's check read them before the job had opened its file, on two processors).
#
#   tools/check-kit-test.sh WORK-DIR     (needs dpkg-deb; WORK-DIR is emptied first)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: tools/check-kit-test.sh WORK-DIR" >&2; exit 64; }
mkdir -p "$1"
work=$(cd "$1" && pwd)
rm -rf "${work:?}"/*
# shellcheck source=tools/check-kit.sh
. "$(dirname "$0")/check-kit.sh"

failures=0
failed() {
  echo "check-kit-test: FAILED: $*" >&2
  failures=$((failures + 1))
}
# expect_pass NAME COMMAND... / expect_fail NAME PATTERN COMMAND...: the command runs in a
# subshell (the checks exit on failure); a refusal must say PATTERN.
expect_pass() {
  local name=$1 out
  shift
  if out=$( ("$@") 2>&1); then echo "check-kit-test: ok: $name"; else failed "$name: $out"; fi
}
expect_fail() {
  local name=$1 pattern=$2 out
  shift 2
  if out=$( ("$@") 2>&1); then
    failed "$name: accepted ($out)"
  elif ! grep -qF -e "$pattern" <<<"$out"; then
    failed "$name: refused without saying '$pattern': $out"
  else
    echo "check-kit-test: ok: $name"
  fi
}

# A server package that holds every path deploy/ names, stunnel's exec target with MODE,
# and then, later in its listing, FILLER files with long names: far more listing than a
# pipe holds after the line that grep -q stops at.
make_server_deb() {  # NAME MODE FILLER
  local root=$work/$1 path i long
  mkdir -p "$root/DEBIAN" "$root/usr/share/zz-filler"
  printf '%s\n' "Package: rtserver" "Version: $version" "Architecture: all" \
    "Maintainer: test <test@example.invalid>" "Description: test" >"$root/DEBIAN/control"
  for path in $(deploy_named_paths); do
    mkdir -p "$root$(dirname "$path")"
    : >"$root$path"
  done
  chmod "$2" "$root/usr/share/rtserver/deploy/stunnel/rtserver-session"
  long=$(printf 'x%.0s' $(seq 200))
  for i in $(seq "$3"); do : >"$root/usr/share/zz-filler/$i-$long"; done
  dpkg-deb --root-owner-group -Znone -b "$root" "$work/$1.deb" >/dev/null
  deb_contents "$work/$1.deb" "$work/$1.contents"
}

make_server_deb good 0755 6000
deb=$work/good.deb
# The fixture reproduces the fault: the listing's reader stops at its match, dpkg-deb's tar
# dies writing the rest, and the pipeline fails although the file is there.
# check_pipes: on purpose
if dpkg-deb -c "$deb" 2>/dev/null |
    grep -qE '^-rwxr-xr-x .* \./usr/share/rtserver/deploy/stunnel/rtserver-session$'; then
  failed "a listing of $(wc -c <"$work/good.contents") bytes piped into grep -q did not fail: the fixture shows nothing"
else
  echo "check-kit-test: ok: the listing piped into grep -q fails under pipefail"
fi
expect_pass "the deployment paths of a package with a long listing" \
  check_deploy_paths "$work/good.contents" "$work/good.contents.files"
make_server_deb not-executable 0644 10
expect_fail "stunnel's exec target without its execute permission" "without its execute permission" \
  check_deploy_paths "$work/not-executable.contents" "$work/not-executable.contents.files"
grep -v '^bin/rtserver$' "$work/good.contents.files" >"$work/no-server.files"
expect_fail "a deployment path that no package holds" "names /usr/bin/rtserver, which no package holds" \
  check_deploy_paths "$work/good.contents" "$work/no-server.files"

# ROLE, Depends, what a refusal says ("" for accepted).
while IFS=';' read -r role depends refusal; do
  [ -n "$role" ] || continue
  name="$role depends on '$depends'"
  if [ -z "$refusal" ]; then
    expect_pass "$name" check_depends test.deb "$role" "$depends"
  else
    expect_fail "$name" "$refusal" check_depends test.deb "$role" "$depends"
  fi
done <<'EOF'
server;;
server;libc6 (>= 2.34);
server;libc6 (>= 2.34), libqt6widgets6 (>= 6.3.0);does not run with: libqt6widgets6
server;libssl-dev;does not run with: libssl-dev
server;stunnel4 | haproxy, libfoo-dev (>= 1);does not run with: libfoo-dev
terminal;libc6 (>= 2.34), libqt6widgets6 (>= 6.3.0), libstdc++6 (>= 11);
terminal;libc6 (>= 2.34);nothing that matches ^libqt6widgets6$
terminal;libqt6widgets6, qt6-base-dev;does not run with: qt6-base-dev
gateway;libc6 (>= 2.34), libssl3 (>= 3.0.0);
gateway;libc6 (>= 2.34);nothing that matches ^libssl3
gateway;libssl3 (>= 3.0.0), libqt6core6 (>= 6.4.0);does not run with: libqt6core6
kit;libssl-dev;
kit;;nothing that matches ^libssl-dev$
kit;libssl-dev, libqt6widgets6 (>= 6.3.0);does not run with: libqt6widgets6
EOF

# A listing against the roles' files: the server's on Linux.
web_built=no reference_built=no
expected_files server linux >"$work/server.files"
expect_pass "a listing of exactly its role's files" check_listing test.deb linux "$work/server.files" server
grep -v '^bin/rtfaults$' "$work/server.files" >"$work/missing.files"
expect_fail "a listing without one of its files" "lacks: bin/rtfaults" \
  check_listing test.deb linux "$work/missing.files" server
{ cat "$work/server.files"; echo bin/rtterminal; } >"$work/stray.files"
expect_fail "a listing with another role's file" "more than its role's files: bin/rtterminal" \
  check_listing test.deb linux "$work/stray.files" server

# A program started in the background with its notes in a file, and the file read at once:
# the background job opens the file itself, after the caller's first read at times (on two
# processors the gateway's check failed so). Pinned to two processors, where it happens.
two=()
if command -v taskset >/dev/null && [ "$(nproc)" -ge 2 ]; then two=(taskset -c 0,1); fi
expect_pass "a background program's notes read at once, 1000 times on two processors" \
  "${two[@]}" bash -c '
  . "$1/tools/check-kit.sh"
  for _ in $(seq 1000); do
    rm -f "$2"
    start_logged "$2" true
    sed -n p "$2" >/dev/null
    wait "$started_pid"
  done' check "$root" "$work/notes.log"

if [ $failures -ne 0 ]; then
  echo "check-kit-test: $failures case(s) failed" >&2
  exit 1
fi
echo "check-kit-test: all cases passed"
