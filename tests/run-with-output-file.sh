#!/usr/bin/env bash
# Runs a test program with its output going to a file, which is copied to this script's
# own output as it grows, until the program has ended:
#   run-with-output-file.sh PROGRAM ARGUMENTS...
# Under Wine a test program can start one of Wine's own processes (the desktop process,
# when the one before has just ended) that inherits the program's output and outlives it
# by seconds or for good. CTest reads a test's output until every process holding it has
# closed it, so such a process would stall the test until its time-out; here it holds
# only the file.
set -u
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$@" </dev/null >"$out" 2>&1 &
program=$!
tail -n +1 -s 0.1 -f --pid="$program" "$out"
wait "$program"
