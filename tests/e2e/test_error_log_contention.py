"""The error log under contention: ten processes append two thousand reports each through
the real log code at once, while another process holds the log open for reading. Every
report must be in the log, whole, and in order within its writer.

    python3 test_error_log_contention.py --bin-dir build/native/bin [--launcher wine]
"""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import rtterminal as rt

WRITERS = 10
# Under software emulation a report takes some 30 times as long: ten writers still contend,
# with fewer reports each.
REPORTS = 200 if rt.EMULATED else 2000
PAYLOAD = 300


def helper(*args):
    exe = os.path.join(rt.BIN_DIR, "error_log_writer" + (".exe" if rt.LAUNCHER else ""))
    return rt.LAUNCHER + [exe] + [str(a) for a in args]


class ErrorLogContention(unittest.TestCase):
    def setUp(self):
        self.cwd = tempfile.mkdtemp(prefix="rt-log-")
        self.addCleanup(shutil.rmtree, self.cwd, ignore_errors=True)

    def start(self, *args):
        return subprocess.Popen(helper(*args), cwd=self.cwd, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def test_every_report_of_ten_writers_is_whole_and_in_order(self):
        reader = self.start("read")
        deadline = time.monotonic() + rt.TIMEOUT
        while not os.path.exists(os.path.join(self.cwd, "reader-ready")):
            if reader.poll() is not None:
                self.fail("the reader ended: %r" % reader.stderr.read())
            self.assertLess(time.monotonic(), deadline, "the reader did not open the log")
            time.sleep(0.02)
        writers = [self.start("write", w, REPORTS) for w in range(1, WRITERS + 1)]
        try:
            for w in writers:
                _, err = w.communicate(timeout=8 * rt.TIMEOUT)
                self.assertEqual(w.returncode, 0, err[-500:])
        finally:
            for w in writers:
                if w.poll() is None:
                    w.kill()
            open(os.path.join(self.cwd, "stop-reading"), "wb").close()
            reader.wait(timeout=rt.TIMEOUT)

        with open(os.path.join(self.cwd, "klaidos.log"), "rb") as f:
            log = f.read()
        pattern = re.compile(rb"writer (\d+) report (\d+) ([a-z]*) end\r\n")
        seen = {w: [] for w in range(1, WRITERS + 1)}
        for match in pattern.finditer(log):
            writer, report, payload = int(match.group(1)), int(match.group(2)), match.group(3)
            self.assertEqual(payload, bytes([ord("a") + writer % 26]) * PAYLOAD,
                             "report %d of writer %d is torn" % (report, writer))
            seen[writer].append(report)
        for writer, reports in seen.items():
            self.assertEqual(reports, list(range(1, REPORTS + 1)), "writer %d" % writer)
        # Nothing but whole records: each report is preceded by the rule of 64 "=".
        self.assertEqual(log.count(b"=" * 64 + b"\r\nwriter "), WRITERS * REPORTS)


if __name__ == "__main__":
    rt.main()
