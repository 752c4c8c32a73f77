#!/usr/bin/env bash
# Runs one command inside the 32-bit test VM, with this checkout mounted at the same path,
# streams its output and exits with its exit status. Builds the VM image first when it is
# missing (as root, a few minutes; cached under /var/cache/rtserver-vm). For example:
#
#   tools/vm/run.sh ctest --preset win32
#
# Inside, `wine` is 32-bit Wine 8 with a persistent wineserver already running.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -eq 0 ]; then
  echo "usage: tools/vm/run.sh COMMAND [ARG...]" >&2
  exit 2
fi
image=$("$here/build-image.sh")
exec "$here/boot.sh" --share "$here/../.." "$image" "$@"
