#!/usr/bin/env bash
# Builds the HTML reference of the public headers (include/rtserver) into OUTDIR/html with
# docs/Doxyfile. Fails on any doxygen warning, so an undocumented public declaration fails
# the build. OUTDIR is taken from the current folder; the Doxyfile's paths from the project
# root.
#
#   tools/build-reference.sh build/reference
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: tools/build-reference.sh OUTDIR" >&2
  exit 64
fi
command -v doxygen >/dev/null || { echo "build-reference: doxygen is not installed (tools/install-deps.sh)" >&2; exit 1; }

mkdir -p "$1"
out=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# The version that project(rtserver VERSION x.y.z) gives (the call may span lines). Each
# reader takes its whole input: one that stops early kills its writer (SIGPIPE, a failure
# under pipefail).
project_call=$(tr '\n' ' ' <CMakeLists.txt | grep -o 'project( *rtserver[^)]*)' || true)
version=$(sed -n '1s/.*VERSION *\([0-9][0-9.]*\).*/\1/p' <<<"$project_call")
if [ -z "$version" ]; then
  echo "build-reference: CMakeLists.txt gives no version in project(rtserver VERSION x.y.z)" >&2
  exit 1
fi

# Doxygen's messages (QUIET: warnings and errors only) are kept in OUTDIR/warnings.log to be
# read after the run. Any message fails it, whether or not doxygen counted it as a warning.
log="$out/warnings.log"
rm -rf "$out/html"
status=0
RT_REFERENCE_OUT="$out" RT_VERSION="$version" doxygen docs/Doxyfile 2>"$log" || status=$?
if [ -s "$log" ] || [ $status -ne 0 ]; then
  cat "$log" >&2
  echo "build-reference: failed: $(grep -c . "$log" || true) warning line(s), doxygen status $status (list in $log)" >&2
  exit 1
fi
echo "build-reference: the reference of rtserver $version is in $out/html/index.html"
