"""The crash road end to end: rtfaults' "crash-null" and "crash-stack" fault the processor.

Under Wine the unhandled-exception filter writes the crash report, the error handler logs
it, and the process ends with the exception code (the Unix exit status is its low byte: 5
for C0000005, 253 for C00000FD). Natively a signal handler writes the same report shape
and the process ends by the signal. Either way the exit procedure, which would append to
"exit.marker", never runs.
"""

import os
import re
import shutil
import signal
import struct
import tempfile
import unittest

import rtterminal as rt
from rtterminal import Server, Terminal

os.environ.pop("DISPLAY", None)  # the error window returns at once

# In a sanitizer build the fault must reach the program's own crash filter, not the
# sanitizer's handler.
os.environ["ASAN_OPTIONS"] = (os.environ.get("ASAN_OPTIONS", "") +
                              ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0")

FRAME_TID = 1
RULE = b"=" * 64 + b"\r\n"
MAX_FRAMES = 20


def machine():
    """x86 for the 32-bit product, x86_64 for the 64-bit build and natively."""
    if not rt.LAUNCHER:
        return "x86_64"
    return "x86_64" if "wine64" in " ".join(rt.LAUNCHER) else "x86"


def code_ranges(exe):
    """The [start, end) addresses of a PE image's executable sections, at its preferred
    image base."""
    with open(exe, "rb") as f:
        image = f.read()
    (pe,) = struct.unpack_from("<I", image, 0x3C)
    if image[pe:pe + 4] != b"PE\0\0":
        raise AssertionError("%s is no PE image" % exe)
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    (magic,) = struct.unpack_from("<H", image, optional)
    if magic == 0x10B:
        (base,) = struct.unpack_from("<I", image, optional + 28)
    else:
        (base,) = struct.unpack_from("<Q", image, optional + 24)
    ranges = []
    for k in range(sections):
        header = optional + optional_size + 40 * k
        size, address = struct.unpack_from("<II", image, header + 8)
        (characteristics,) = struct.unpack_from("<I", image, header + 36)
        if characteristics & 0x20000000:  # IMAGE_SCN_MEM_EXECUTE
            ranges.append((base + address, base + address + size))
    return ranges


def frame_line_pattern():
    if machine() == "x86":
        return rb"^    [0-9A-F]{8} [0-9A-F]{8}  ( [0-9A-F]{8}){0,10}$"
    return rb"^    [0-9A-F]{16} [0-9A-F]{16}  ( [0-9A-F]{16}){0,6}$"


class CrashRoad(unittest.TestCase):
    def crash(self, command):
        """Runs rtfaults until the command has crashed it; returns (exit status, log, marker)."""
        cwd = tempfile.mkdtemp(prefix="rt-e2e-")
        self.addCleanup(shutil.rmtree, cwd, True)
        with Server("rtfaults", cwd=cwd) as server:
            with Terminal(server.port) as terminal:
                terminal.receive_until("#RtcMain")
                terminal.event("command", FRAME_TID, command)
                self.assertTrue(terminal.closed_by_server())
            status = server.wait()
            return status, server.file("klaidos.log"), server.file("exit.marker")

    def check_report(self, log, code_line):
        """Checks the one logged record; returns the crash report's frame lines."""
        self.assertIsNotNone(log, "the crash is logged")
        self.assertTrue(log.startswith(RULE), log[:80])
        self.assertEqual(log.count(RULE), 1, "one record")
        lines = log[len(RULE):].split(b"\r\n")
        self.assertEqual(lines[2], b"Klaida: ZELM/EG_MEM(11)   0")
        self.assertEqual(lines[3], b"Apra\xf0ymas: GPF")
        self.assertEqual(lines[4], code_line)
        registers = b"    EAX:" if machine() == "x86" else b"    RAX:"
        self.assertTrue(lines[6].startswith(registers), lines[6])
        self.assertIn(b"Operacija: FAULTS_PROC", lines)
        column = lines.index(b"    C stack:") + 1
        pointer = b"    EIP:" if machine() == "x86" else b"    RIP:"
        self.assertTrue(lines[column].startswith(pointer), lines[column])
        frames = lines[column + 1:lines.index(b"", column)]
        self.assertLessEqual(len(frames), MAX_FRAMES)
        for frame in frames:
            self.assertRegex(frame, frame_line_pattern())
        return frames

    def check_own_frames(self, log, frames):
        """The 32-bit walk follows the EBP chain: at least three frames are the program's
        own, their EIPs in rtfaults.exe's code."""
        ranges = code_ranges(os.path.join(rt.BIN_DIR, "rtfaults.exe"))
        fault = re.search(rb"\r\n    Exception Address:([0-9A-F]{8})\r\n", log)
        self.assertIsNotNone(fault, log)
        address = int(fault.group(1), 16)
        self.assertTrue(any(start <= address < end for start, end in ranges),
                        "the fault is in the program's code, so the image is at its base: "
                        "%08X not in %s" % (address, ranges))
        own = [line for line in frames
               if any(start <= int(line.split()[0], 16) < end for start, end in ranges)]
        self.assertGreaterEqual(len(own), 3, b"\n".join(frames).decode())

    def test_a_null_read_is_reported_and_ends_the_process_by_the_fault(self):
        status, log, marker = self.crash("crash-null")
        if rt.LAUNCHER:
            self.assertEqual(status, 5, "C0000005's low byte")
            frames = self.check_report(log, b"    Exception Code:C0000005")
        else:
            self.assertEqual(status, -signal.SIGSEGV)
            frames = self.check_report(log, b"    Exception Code:%08X" % signal.SIGSEGV)
        if machine() == "x86_64":
            self.assertGreaterEqual(len(frames), 1, "the unwinder finds the faulting frame")
        else:
            self.check_own_frames(log, frames)
        self.assertIsNone(marker, "no exit procedure ran")

    def test_a_stack_overflow_is_reported_from_another_stack(self):
        if rt.LAUNCHER and machine() == "x86_64":
            # FIXME: under 64-bit Wine the process hangs after the overflow without reaching
            # the filter (Wine's x64 dispatcher runs out of the ~2 KB left, as its +seh trace
            # shows); SetThreadStackGuarantee does not help there either.
            self.skipTest("64-bit Wine hangs dispatching a stack overflow")
        status, log, marker = self.crash("crash-stack")
        if rt.LAUNCHER:
            self.assertEqual(status, 253, "C00000FD's low byte")
            frames = self.check_report(log, b"    Exception Code:C00000FD")
        else:
            self.assertEqual(status, -signal.SIGSEGV)
            frames = self.check_report(log, b"    Exception Code:%08X" % signal.SIGSEGV)
        if machine() == "x86_64":
            self.assertEqual(len(frames), MAX_FRAMES, "the recursion is deeper than the walk")
        else:
            self.check_own_frames(log, frames)
        self.assertIsNone(marker, "no exit procedure ran")


if __name__ == "__main__":
    rt.main()
