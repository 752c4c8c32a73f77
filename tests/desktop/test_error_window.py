"""The error window of a failing application under Wine, driven as a user would.

rtfaults fails on its "fail-arg" command; its error window "Klaida" appears on the display
(DISPLAY, set by with-display.sh), a picture of it is kept, Return presses its OK button,
which has the focus, and the program ends with exit code 1.

Usage: test_error_window.py --bin-dir DIR --launcher LOADER --pictures DIR
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import rtterminal as rt  # noqa: E402
from rtterminal import Server, Terminal  # noqa: E402

FRAME_TID = 1
PICTURES = None
# The window's place and outer size on the screen.
GEOMETRY = "480x300+250+150"


def find_window(title, timeout=30.0):
    """The X window id of the visible window with exactly this title."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                               capture_output=True, text=True)
        if found.stdout.split():
            return found.stdout.split()[0]
        time.sleep(0.2)
    return None


class ErrorWindow(unittest.TestCase):
    def test_the_window_shows_the_report_and_ok_ends_the_program_with_code_1(self):
        cwd = tempfile.mkdtemp(prefix="rt-desktop-")
        self.addCleanup(shutil.rmtree, cwd, True)
        with Server("rtfaults", cwd=cwd) as server:
            with Terminal(server.port) as terminal:
                terminal.receive_until("#RtcMain")
                terminal.event("command", FRAME_TID, "fail-arg")
                window = find_window("Klaida")
                self.assertIsNotNone(window, "no error window appeared")
                time.sleep(1.0)  # let it paint
                if PICTURES:
                    os.makedirs(PICTURES, exist_ok=True)
                    picture = os.path.join(PICTURES, "error-window.png")
                    subprocess.run(["import", "-window", "root", "-crop", GEOMETRY, "+repage",
                                    picture], check=True)
                    print("picture: " + picture)
                self.assertIsNone(server.process.poll(), "the window keeps the program alive")
                subprocess.run(["xdotool", "windowfocus", "--sync", window], check=False)
                subprocess.run(["xdotool", "key", "--window", window, "Return"], check=True)
                self.assertEqual(server.wait(), 1)
                self.assertTrue(terminal.closed_by_server())
            log = server.file("klaidos.log")
        self.assertIn(b"Klaida: ZELM/EG_ARG(1)   1\r\n", log)
        self.assertIsNone(find_window("Klaida", timeout=0.5), "the window is gone")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--pictures", default="")
    args, rest = parser.parse_known_args()
    PICTURES = args.pictures
    sys.argv = [sys.argv[0]] + rest
    rt.main()
