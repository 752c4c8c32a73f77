#!/usr/bin/env bash
# Prints the road the 32-bit Windows tests take on this machine:
#   host  32-bit Wine on this machine, where the kernel runs 32-bit code;
#   vm    32-bit Wine inside a full-system VM (tools/vm/run.sh), where it does not.
# RT_WIN32_ROAD=host or RT_WIN32_ROAD=vm forces a road (vm works on any machine).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

case "${RT_WIN32_ROAD:-}" in
  host|vm) echo "$RT_WIN32_ROAD" ;;
  "") if "$here/../runs-i386.sh"; then echo host; else echo vm; fi ;;
  *) echo "road: RT_WIN32_ROAD must be host or vm, not '$RT_WIN32_ROAD'" >&2; exit 2 ;;
esac
