#!/usr/bin/env bash
# Exit status 0 when this machine runs 32-bit x86 Linux programs natively (which 32-bit
# Wine needs); 1 when the kernel refuses them or only an emulator would run them.
set -u

# An emulator registered for i386 programs would make Wine far too slow to test with.
for entry in /proc/sys/fs/binfmt_misc/*; do
  [ -f "$entry" ] || continue
  if grep -q '^enabled' "$entry" 2>/dev/null && grep -q 'qemu-i386' "$entry" 2>/dev/null; then
    exit 1
  fi
done

probe=$(mktemp)
trap 'rm -f "$probe"' EXIT
# A 96-byte static i386 program that exits with status 42.
python3 - "$probe" <<'PY'
import struct, sys
base = 0x08048000
code = bytes.fromhex("b801000000" "bb2a000000" "cd80")  # exit(42)
size = 52 + 32 + len(code)
header = b"\x7fELF\x01\x01\x01" + bytes(9) + struct.pack(
    "<HHIIIIIHHHHHH", 2, 3, 1, base + 84, 52, 0, 0, 52, 32, 1, 0, 0, 0)
program = struct.pack("<IIIIIIII", 1, 0, base, base, size, size, 5, 0x1000)
open(sys.argv[1], "wb").write(header + program + code)
PY
chmod +x "$probe"
"$probe" >/dev/null 2>&1
[ $? -eq 42 ]
