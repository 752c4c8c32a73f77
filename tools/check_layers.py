#!/usr/bin/env python3
"""Fails when an #include runs upward through the layers of src/ (and terminal/, web/).

The public headers in include/rtserver/ sit in the same layers, folder by folder
("rtserver/runtime/value.h" is in runtime). Each folder may include itself and the folders
listed for it, nothing else:

    runtime, platform            the base: values, errors, program life; platform services
    transport                    the wire alone
    support                      the runtime-support library, beside the session
    session                      registry, messaging, loop and session state
    objects                      remote-object classes
    client                       the terminal side of the protocol
    demo, faults                 applications
    terminal                     the Qt terminal program
    web                          the web gateway: its core and its program (web/core/, web/gateway/)

Usage: check_layers.py [ROOT]   (ROOT defaults to the project root)
       check_layers.py --self-test
"""
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

BASE = {"runtime", "platform"}
ALLOWED = {
    "runtime": {"runtime"},
    "platform": {"platform"},
    "transport": BASE | {"transport"},
    "support": BASE | {"transport", "support"},
    # NOTE: session/server_program wires the support library's start-up hook in front of MAIN.
    "session": BASE | {"transport", "support", "session"},
    "objects": BASE | {"transport", "session", "objects"},
    "client": BASE | {"transport", "client"},
    "demo": BASE | {"transport", "session", "objects", "support", "demo"},
    "faults": BASE | {"transport", "session", "objects", "support", "demo", "faults"},
    "terminal": BASE | {"transport", "client", "terminal"},
    "web": BASE | {"transport", "client", "web"},
}
# The layers that live outside src/, and where.
OUTSIDE_SRC = {"terminal": [("terminal",)], "web": [("web", "core"), ("web", "gateway")]}
INCLUDE = re.compile(r'^\s*#\s*include\s+"(?:rtserver/)?([^"/]+)/[^"]*"', re.MULTILINE)
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}


def violations(root: pathlib.Path):
    found = []
    folders = [(root / "src" / name, name) for name in ALLOWED if name not in OUTSIDE_SRC]
    folders += [(root / "include" / "rtserver" / name, name) for name in ALLOWED]
    folders += [(root.joinpath(*parts), name)
                for name, places in OUTSIDE_SRC.items() for parts in places]
    for folder, layer in folders:
        if not folder.is_dir():
            continue
        for path in sorted(folder.rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES:
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            for match in INCLUDE.finditer(text):
                target = match.group(1)
                if target in ALLOWED and target not in ALLOWED[layer]:
                    line = text.count("\n", 0, match.start()) + 1
                    found.append(f"{path.relative_to(root)}:{line}: {layer} includes {target}/")
    for top in (root / "src", root / "include" / "rtserver"):
        if not top.is_dir():
            continue
        for name in sorted(p.name for p in top.iterdir() if p.is_dir() and p.name not in ALLOWED):
            found.append(f"{top.relative_to(root)}/{name}/: a folder with no place in the layers"
                         f" (add it to {pathlib.Path(__file__).name})")
    return found


def self_test():
    """The check passes on this tree and fails once an upward include is planted in a copy."""
    root = pathlib.Path(__file__).resolve().parent.parent
    with tempfile.TemporaryDirectory() as scratch:
        copy = pathlib.Path(scratch) / "tree"
        shutil.copytree(root / "src", copy / "src")
        shutil.copytree(root / "include", copy / "include")
        for places in OUTSIDE_SRC.values():
            for parts in places:
                if root.joinpath(*parts).is_dir():
                    shutil.copytree(root.joinpath(*parts), copy.joinpath(*parts))
        clean = subprocess.run([sys.executable, __file__, str(copy)], capture_output=True, text=True)
        if clean.returncode != 0:
            print("self-test: the copied tree should pass:\n" + clean.stdout)
            return 1
        planted = copy / "src" / "transport" / "frame.cpp"
        planted.write_text('#include "session/session.h"\n' + planted.read_text())
        public = copy / "include" / "rtserver" / "runtime" / "value.h"
        public.write_text('#include "rtserver/objects/robject.h"\n' + public.read_text())
        gateway = next(copy.joinpath(*OUTSIDE_SRC["web"][0]).glob("*.cpp"), None)
        if gateway is not None:
            gateway.write_text('#include "session/session.h"\n' + gateway.read_text())
        dirty = subprocess.run([sys.executable, __file__, str(copy)], capture_output=True, text=True)
        expected_faults = ["transport includes session/", "runtime includes objects/"]
        if gateway is not None:
            expected_faults.append("web includes session/")
        for expected in expected_faults:
            if dirty.returncode == 0 or expected not in dirty.stdout:
                print(f"self-test: a planted upward include ({expected}) was not caught:\n"
                      + dirty.stdout)
                return 1
    print("self-test: clean tree passes, planted upward include fails")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    root = pathlib.Path(argv[1]) if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    found = violations(root)
    for line in found:
        print(line)
    if found:
        folders = sum(1 for line in found if "no place in the layers" in line)
        includes = len(found) - folders
        print(f"check_layers: {includes} include(s) against the layers, {folders} folder(s)"
              " with no layer (an application belongs outside src/, see examples/)")
        return 1
    print("check_layers: every include runs downward")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
