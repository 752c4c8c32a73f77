"""The error road end to end: the rtfaults application's frame callback fails.

rtfaults builds the demo's frame (TID 1, the first object it creates) and knows three
failing command strings ("fail-arg", "fail-exception", "fail-zero"); its own exit
procedure appends "exit procedure ran" to "exit.marker" in its working directory.
"""

import os
import re
import shutil
import tempfile
import unittest

import rtterminal as rt
from rtterminal import FlaggedTid, Server, Terminal

# Without a display the error window (a message box under Wine) returns at once.
os.environ.pop("DISPLAY", None)

FRAME_TID = 1
RULE = b"=" * 64 + b"\r\n"
SEPARATOR = b"=" * 19 + b" KLAIDA KLAID\xd8 APDIRBIME " + b"=" * 20 + b"\r\n"
EXIT_MARKER = b"exit procedure ran\r\n"


def start_session(server):
    terminal = Terminal(server.port)
    terminal.receive_until("#RtcMain")
    return terminal


def report_lines(log):
    """The lines of the one report in a log written by one failing process."""
    assert log.startswith(RULE), log[:80]
    assert log.endswith(b"\r\n\r\n\r\n"), log[-20:]
    text = log[len(RULE):-2]
    assert b"\n" not in text.replace(b"\r\n", b""), "bare line feed"
    return text.split(b"\r\n")[:-1]


class FinalErrors(unittest.TestCase):
    def run_failing(self, command, with_debug_log=False):
        """Runs rtfaults until the command has failed; returns (exit code, files, stderr)."""
        cwd = tempfile.mkdtemp(prefix="rt-e2e-")
        self.addCleanup(shutil.rmtree, cwd, True)
        if with_debug_log:
            with open(os.path.join(cwd, "debug.log"), "wb") as f:
                f.write(b"before\r\n")
        with Server("rtfaults", cwd=cwd) as server:
            with start_session(server) as terminal:
                terminal.event("command", FRAME_TID, command)
                self.assertTrue(terminal.closed_by_server())
            code = server.wait()
            files = {name: server.file(name) for name in ("klaidos.log", "debug.log", "exit.marker")}
            return code, files, server.output()

    def check_common(self, lines, error_line):
        self.assertRegex(lines[0].decode("latin-1"), r"^\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d$")
        self.assertEqual(lines[1], b"")
        self.assertEqual(lines[2], error_line)
        stack = lines.index(b"Stekas: ")
        self.assertEqual(lines[stack - 1], b"")
        self.assertIn(b"Versijos:", lines)
        self.assertTrue(any(l.startswith(b"EXE failas:  ") and b"rtfaults" in l for l in lines))
        self.assertTrue(any(re.match(rb"^  ZELM32: [A-Z][a-z]{2} \d+ \d{4}, \d\d:\d\d:\d\d$", l)
                            for l in lines))
        self.assertEqual(lines[-3:], [b"Duomen\xf8 sritys:", b"    Einamoji: 1  ", b""])
        return lines[stack + 1:lines.index(b"", stack)]

    def test_an_argument_error_of_the_library_is_logged_and_ends_with_code_1(self):
        code, files, stderr = self.run_failing("fail-arg")
        self.assertEqual(code, 1)
        self.assertEqual(files["exit.marker"], EXIT_MARKER)
        lines = report_lines(files["klaidos.log"])
        stack = self.check_common(lines, b"Klaida: ZELM/EG_ARG(1)   1")
        self.assertEqual(lines[3:9], [
            b"Apra\xf0ymas: Argument error",
            b"Operacija: fail-arg",
            b"Argumentai:",
            b"    1: [O:RFRAMEWINDOW]",
            b'    2: "command"',
            b'    3: "fail-arg"',
        ])
        self.assertRegex(stack[0].decode("latin-1"),
                         r'^    FAULTS_PROC\(\d+\) +\(\[O:RFRAMEWINDOW\], "command", "fail-arg"\)$')
        names = [l.split(b"(")[0].strip() for l in stack]
        self.assertEqual(names, [b"FAULTS_PROC", b"RTSPROCESS", b"RTSSENDCOMMAND", b"RMAIN", b"MAIN"])
        self.assertIsNone(files["debug.log"], "no debug log is created")
        if not rt.LAUNCHER:  # the console stand-in of the error window
            self.assertIn(b"Klaida: " + files["klaidos.log"][len(RULE):-2], stderr)

    def test_an_exception_escaping_the_callback_takes_the_same_road(self):
        code, files, _ = self.run_failing("fail-exception", with_debug_log=True)
        self.assertEqual(code, 1)
        self.assertEqual(files["exit.marker"], EXIT_MARKER)
        lines = report_lines(files["klaidos.log"])
        stack = self.check_common(lines, b"Klaida: C++/(0)   0")
        self.assertEqual(lines[3:9], [
            b"Apra\xf0ymas: boom",
            b"Operacija: event:command",
            b"Argumentai:",
            b"    1: [O:RFRAMEWINDOW]",
            b'    2: "command"',
            b'    3: "fail-exception"',
        ])
        self.assertTrue(stack[0].startswith(b"    RTSPROCESS("), stack)
        self.assertEqual(files["debug.log"], b"before\r\n**** klaidos.log ****\r\n")

    def test_two_processes_failing_together_both_keep_their_reports(self):
        cwd = tempfile.mkdtemp(prefix="rt-e2e-")
        self.addCleanup(shutil.rmtree, cwd, True)
        with Server("rtfaults", cwd=cwd) as first, Server("rtfaults", cwd=cwd) as second:
            with start_session(first) as t1, start_session(second) as t2:
                t1.event("command", FRAME_TID, "fail-exception")
                t2.event("command", FRAME_TID, "fail-arg")
                self.assertTrue(t1.closed_by_server())
                self.assertTrue(t2.closed_by_server())
            self.assertEqual(first.wait(), 1)
            self.assertEqual(second.wait(), 1)
            log = first.file("klaidos.log")
        self.assertEqual(log.count(RULE), 2, log)
        self.assertNotIn(SEPARATOR, log, "each report is the first of its process")
        self.assertIn(b"Klaida: C++/(0)   0\r\n", log)
        self.assertIn(b"Klaida: ZELM/EG_ARG(1)   1\r\n", log)


class SettledErrors(unittest.TestCase):
    def test_a_division_by_zero_yields_0_and_the_session_goes_on(self):
        with Server("rtfaults") as server:
            with start_session(server) as terminal:
                terminal.event("command", FRAME_TID, "fail-zero")
                flags, box = terminal.receive()
                self.assertEqual(flags & 1, 1, "the message box is awaited")
                self.assertEqual(box, ["MessageBox", FlaggedTid(FRAME_TID), "Result: 0", "Message", 64])
                terminal.reply(1)
                self.assertEqual(terminal.receive()[1], ["return", None])
                terminal.event("command", FRAME_TID, "fail-zero")  # and once more
                self.assertEqual(terminal.receive()[1][2], "Result: 0")
                terminal.reply(1)
                terminal.receive_until("return")
                terminal.reply(None)  # the terminal's main loop ends
                self.assertTrue(terminal.closed_by_server())
            self.assertEqual(server.wait(), 0)
            self.assertIsNone(server.file("klaidos.log"))
            self.assertEqual(server.file("exit.marker"), EXIT_MARKER)


if __name__ == "__main__":
    rt.main()
