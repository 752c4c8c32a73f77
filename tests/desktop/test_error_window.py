"""The error window of a failing application under Wine, driven as a user would.

rtfaults fails on its "fail-arg" command; its error window "Klaida" appears on the display
(DISPLAY, set by with-display.sh) and a picture of it is kept. Alt+S presses its send button,
which mails the report to a real SMTP server on 127.0.0.1:25 (aiosmtpd), and a second
picture shows the status line. A click on its OK button then ends the program with exit
code 1.

Usage: test_error_window.py --bin-dir DIR --launcher LOADER --pictures DIR
"""

import os
import sys

try:
    from aiosmtpd.controller import Controller
except ImportError:
    # Debian's python3-aiosmtpd serves the system's Python; CMake may have found another.
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

import argparse
import errno
import shutil
import subprocess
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
# The mailer always connects to port 25.
SMTP_PORT = 25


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


class Mailbox:
    """An aiosmtpd handler that keeps the content of every mail."""

    def __init__(self):
        self.mails = []

    async def handle_DATA(self, server, session, envelope):
        self.mails.append(envelope.original_content)
        return "250 Message accepted"


def wait_for(condition, timeout=30.0):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


class ErrorWindow(unittest.TestCase):
    def setUp(self):
        self.mailbox = Mailbox()
        # Another run of the tests (another build folder) may hold the port for a while.
        deadline = time.monotonic() + 120.0 * rt.TIMEOUT_SCALE
        while True:
            controller = Controller(self.mailbox, hostname="127.0.0.1", port=SMTP_PORT)
            try:
                controller.start()
                break
            except OSError as e:
                if e.errno == errno.EADDRINUSE and time.monotonic() < deadline:
                    time.sleep(0.5)
                    continue
                self.fail("cannot serve SMTP on 127.0.0.1:%d (the test needs that port, and "
                          "root to bind it): %s" % (SMTP_PORT, e))
        self.addCleanup(controller.stop)
        os.environ["ZELM32_SMTP_SERVER"] = "127.0.0.1"
        os.environ["ZELM32_SMTP_TIMEOUT"] = "20"

    def keep_picture(self, name):
        if not PICTURES:
            return
        os.makedirs(PICTURES, exist_ok=True)
        picture = os.path.join(PICTURES, name)
        subprocess.run(["import", "-window", "root", "-crop", GEOMETRY, "+repage", picture],
                       check=True)
        print("picture: " + picture)

    def test_the_window_mails_the_report_and_ok_ends_the_program_with_code_1(self):
        cwd = tempfile.mkdtemp(prefix="rt-desktop-")
        self.addCleanup(shutil.rmtree, cwd, True)
        with Server("rtfaults", cwd=cwd) as server:
            with Terminal(server.port) as terminal:
                terminal.receive_until("#RtcMain")
                terminal.event("command", FRAME_TID, "fail-arg")
                window = find_window("Klaida")
                self.assertIsNotNone(window, "no error window appeared")
                time.sleep(1.0)  # let it paint
                self.keep_picture("error-window.png")
                self.assertIsNone(server.process.poll(), "the window keeps the program alive")
                subprocess.run(["xdotool", "windowfocus", "--sync", window], check=False)

                # Alt+S is the send button's mnemonic ("&Si\u0173sti").
                subprocess.run(["xdotool", "key", "--window", window, "alt+s"], check=True)
                self.assertTrue(wait_for(lambda: self.mailbox.mails), "no mail arrived")
                time.sleep(1.0)  # let the status line paint
                self.keep_picture("error-window-sent.png")

                # After the send the focus is back on OK: Return closes the window. The mail
                # is stored before the mailer has had the server's last replies, and until
                # then OK is disabled and takes no key: press until the program has ended.
                deadline = time.monotonic() + 30.0 * rt.TIMEOUT_SCALE
                while server.process.poll() is None and time.monotonic() < deadline:
                    subprocess.run(["xdotool", "key", "--window", window, "Return"], check=False)
                    try:
                        server.process.wait(2.0)
                    except subprocess.TimeoutExpired:
                        pass
                self.assertEqual(server.wait(), 1)
                self.assertTrue(terminal.closed_by_server())
            log = server.file("klaidos.log")
        self.assertIn(b"Klaida: ZELM/EG_ARG(1)   1\r\n", log)
        self.assertIsNone(find_window("Klaida", timeout=0.5), "the window is gone")
        # The mail's body is the report that the log holds, and one empty line.
        self.assertEqual(len(self.mailbox.mails), 1)
        headers, _, body = self.mailbox.mails[0].partition(b"\r\n\r\n")
        self.assertIn(b"Subject: KLAIDOS", headers)
        self.assertTrue(body.endswith(b"\r\n\r\n"), body)
        self.assertIn(b"Klaida: ZELM/EG_ARG(1)   1\r\n", body)
        self.assertIn(body[:-2], log)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--pictures", default="")
    args, rest = parser.parse_known_args()
    PICTURES = args.pictures
    sys.argv = [sys.argv[0]] + rest
    rt.main()
