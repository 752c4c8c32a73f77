#!/usr/bin/env python3
"""Fails when a 32-bit Windows program's unwind tables would let an exception abort it.

The 32-bit MinGW programs unwind with DWARF tables that the runtime sorts by start address
and binary-searches. An entry of length zero that starts where a real entry starts (left by
a function part that came out empty) can sort after the real one; a search that lands on it
then moves past the real entry, finds none, and an exception thrown through that function
aborts the program. Usage: check_unwind_tables.py OBJDUMP PROGRAM...
"""
import re
import subprocess
import sys

FDE = re.compile(r"FDE cie=\w+ pc=([0-9a-f]+)\.\.([0-9a-f]+)")


def hazards(objdump, program):
    listing = subprocess.run([objdump, "--dwarf=frames", program], check=True,
                             capture_output=True, text=True).stdout
    entries = [(int(m.group(1), 16), int(m.group(2), 16)) for m in FDE.finditer(listing)]
    real_starts = {start for start, end in entries if end > start}
    # Start 0 marks an entry of discarded code, which the runtime skips.
    return sorted({start for start, end in entries
                   if end == start and start != 0 and start in real_starts})


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    objdump, programs = argv[1], argv[2:]
    failed = False
    for program in programs:
        found = hazards(objdump, program)
        if found:
            failed = True
            print("%s: unwind entries of length zero at %s, beside real ones: an exception "
                  "thrown there can abort the program" %
                  (program, ", ".join("0x%x" % a for a in found)), file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
