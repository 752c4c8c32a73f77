#!/usr/bin/env python3
"""Fails when a shell script pipes a command into a reader that may leave before the end.

A producer piped into grep -q under `set -o pipefail` fails at random: grep -q (like head,
cmp, grep -m, awk's exit, sed's q) leaves at its first match, the producer's next write
kills it with SIGPIPE, and the pipeline's status is the producer's. It passed on a machine
with many processors and failed on one with two (dpkg-deb's tar in tools/check-kit.sh).
Read the producer's output into a variable or a file first, or let the reader take all of
it (awk without exit).

Checked: every shell script in tools/, .ci/, bench/run.sh, examples/ and tests/ (tests/hosting/
has its own audit).

Usage: check_pipes.py [ROOT]   (ROOT defaults to the project root)
       check_pipes.py --self-test
"""
import json
import pathlib
import re
import sys

# A pipe (not ||) and then a command that can stop reading before its input ends.
EARLY_READER = re.compile(r"""
    (?<![|])[|](?![|])\s*
    (?: grep\b[^|;&]*?\s(?:-[A-Za-z]*[qlLm][A-Za-z]*|--(?:quiet|silent|max-count|files-with(?:out)?-match(?:es)?))\b
      | head\b
      | cmp\b
      | awk\b[^|]*\bexit\b
      | sed\b[^|]*[\s;{'"/$\d]q(?:[\s}';"\d]|$)
      | (?:while\s+)?read\b
    )""", re.VERBOSE)

ON_PURPOSE = "check_pipes: on purpose"
FOLDERS = ("tools", ".ci", "bench/run.sh", "examples", "tests")
SKIPPED = ("tests/hosting",)


def is_shell_script(path):
    if path.suffix in (".sh", ".bash"):
        return True
    if path.suffix:
        return False
    try:
        with open(path, "rb") as f:
            first = f.readline()
    except OSError:
        return False
    return re.match(rb"#!.*\b(ba|da)?sh\b", first) is not None


def logical_lines(text):
    """The script's lines with continued ones (ending in | or \\) joined, comments dropped,
    each with the number of its first line. A line right after a comment that says
    ON_PURPOSE is left out (a test that shows the fault)."""
    joined, start, number, skip = "", None, 0, False
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("#"):
            skip = skip or ON_PURPOSE in line
            continue
        if start is None:
            start = number
        stripped = line.rstrip()
        if stripped.endswith("\\"):
            joined += stripped[:-1] + " "
        elif stripped.endswith("|"):
            joined += stripped + " "
        else:
            if not skip:
                yield start, joined + line
            joined, start, skip = "", None, False
    if start is not None:
        yield start, joined


def faults_in(text):
    return [(number, line.strip()) for number, line in logical_lines(text)
            if EARLY_READER.search(line)]


def scripts(root):
    for name in FOLDERS:
        top = root / name
        candidates = [top] if top.is_file() else sorted(top.rglob("*")) if top.is_dir() else []
        for path in candidates:
            relative = path.relative_to(root).as_posix()
            if any(relative == s or relative.startswith(s + "/") for s in SKIPPED):
                continue
            if "node_modules" in path.parts or not path.is_file():
                continue
            if is_shell_script(path):
                yield path


def check(root):
    found = 0
    count = 0
    for path in scripts(root):
        count += 1
        for number, line in faults_in(path.read_text(errors="replace")):
            found += 1
            print("%s:%d: a pipe into a reader that may leave early: %s"
                  % (path.relative_to(root), number, line), file=sys.stderr)
    if count == 0:
        print("check_pipes: no shell script found under %s" % root, file=sys.stderr)
        return 1
    if found:
        print("check_pipes: %d pipe(s) into early readers; read the output first" % found,
              file=sys.stderr)
        return 1
    print("check_pipes: %d scripts, no pipe into a reader that may leave early" % count)
    return 0


# Scripts and whether each is a fault, kept as data beside this file so that the
# examples of the fault are not read as pipes of this script.
CASES_FILE = pathlib.Path(__file__).with_name("check_pipes_cases.json")


def self_test():
    cases = [(case["script"], case["fault"]) for case in json.loads(CASES_FILE.read_text())]
    wrong = [(text, fault) for text, fault in cases if bool(faults_in(text)) != fault]
    for text, fault in wrong:
        print("check_pipes self-test: %r should %sbe a fault" % (text, "" if fault else "not "),
              file=sys.stderr)
    if wrong:
        return 1
    print("check_pipes self-test: %d cases" % len(cases))
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) > 2:
        print(__doc__, file=sys.stderr)
        return 64
    root = pathlib.Path(argv[1]) if len(argv) == 2 else pathlib.Path(__file__).resolve().parent.parent
    return check(root)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
