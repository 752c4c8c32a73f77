#!/usr/bin/env bash
# Builds the HTML reference of the public headers (include/rtserver) into OUTDIR/html with
# docs/Doxyfile. Fails on any doxygen warning, so an undocumented public declaration fails
# the build:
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

# The version that project(rtserver VERSION x.y.z) gives.
version=$(sed -n 's/^project(rtserver[^)]*VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt | head -n 1)

# NOTE: doxygen 1.9 exits non-zero with FAIL_ON_WARNINGS but still prints its warnings
# among its other output; they are kept apart so that the failure lists them alone.
log="$out/warnings.log"
rm -rf "$out/html"
status=0
RT_REFERENCE_OUT="$out" RT_VERSION="$version" doxygen docs/Doxyfile 2>"$log" || status=$?
if [ -s "$log" ] || [ $status -ne 0 ]; then
  cat "$log" >&2
  echo "build-reference: failed: $(grep -c . "$log" || true) warning line(s), doxygen status $status (list in $log)" >&2
  exit 1
fi
echo "build-reference: the reference of rtserver ${version:-(no version)} is in $out/html/index.html"
