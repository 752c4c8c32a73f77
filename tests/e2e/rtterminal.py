"""A scripted terminal for end-to-end tests of the real server binaries.

The wire format is implemented here on its own (not shared with the server's code), so a
fault on either side shows up as a mismatch.

Each test script runs as `python3 test_x.py --bin-dir DIR [--launcher wine]`; use
`main()` at the bottom of the script instead of unittest.main().
"""

import argparse
import fcntl
import os
import random
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

# Set by main() from the command line.
BIN_DIR = None
LAUNCHER = []

# Every wait of a test is bounded: a hang fails the test instead of stalling the run.
# Where code runs many times slower (a VM under software emulation), the build says so.
TIMEOUT_SCALE = float(os.environ.get("RT_TEST_TIMEOUT_SCALE") or 1)
TIMEOUT = 30.0 * TIMEOUT_SCALE
# Under software emulation the longest sweeps take a sample instead of every case.
EMULATED = os.environ.get("RT_TEST_EMULATED") == "1"


class Nil:
    """Placeholder so that lists can be compared with None meaning nil."""


NIL = None


class FlaggedTid(int):
    """A number that the sender flagged as an object reference."""


def number_field(n):
    r = int(abs(n) + 0.5) * (1 if n >= 0 else -1) if isinstance(n, float) else int(n)
    if r >= 10**12 or r <= -(10**11):
        return b"*" * 12
    return b"%12d" % r


def encode(value):
    if value is None:
        return b"U"
    if value is True or value is False:
        return b"LT" if value else b"LF"
    if isinstance(value, (int, float)):
        return b"N" + number_field(value)
    if isinstance(value, str):
        value = value.encode("latin-1")
    if isinstance(value, (bytes, bytearray)):
        return b"C" + number_field(len(value)) + bytes(value)
    if isinstance(value, (list, tuple)):
        return b"A" + number_field(len(value)) + b"".join(encode(v) for v in value)
    raise TypeError("cannot encode %r" % (value,))


def read_field(data, pos):
    field = data[pos:pos + 12].strip()
    try:
        return float(field) if field else 0.0, pos + 12
    except ValueError:
        return 0.0, pos + 12


def decode(data, pos=0):
    """Decodes one value; strings come back as str (latin-1). Returns (value, next pos)."""
    if pos >= len(data):
        return None, pos
    letter = data[pos:pos + 1]
    pos += 1
    if letter == b"C":
        n, pos = read_field(data, pos)
        n = max(0, int(n))
        return data[pos:pos + n].decode("latin-1"), pos + n
    if letter == b"N":
        n, pos = read_field(data, pos)
        return (int(n) if n == int(n) else n), pos
    if letter == b"L":
        b = data[pos:pos + 1]
        return b != b"F", pos + (1 if b else 0)
    if letter == b"A":
        n, pos = read_field(data, pos)
        out = []
        for _ in range(max(0, int(n))):
            v, pos = decode(data, pos)
            out.append(v)
        return out, pos
    return None, pos


def frame(message, flags=0):
    body = struct.pack("<I", flags) + encode(message)
    return struct.pack("<I", len(body)) + body


# Test programs run side by side (CTest -j) and each picks ports for servers it starts a
# moment later (a second or more under Wine): two could pick the same free port, and then
# one test's terminal talks to the other test's server. A port is therefore claimed first
# by a lock on a file of its own, held until the server has ended (or the process has).
PORT_LOCK_DIR = os.path.join(tempfile.gettempdir(), "rtterminal-ports")
_claimed_ports = {}
_claimed_ports_guard = threading.Lock()


def claim_port(port):
    """Claims `port` for this process among all test processes; True when it was not
    claimed by another and nothing listens on it now. `release_port` lets it go."""
    os.makedirs(PORT_LOCK_DIR, exist_ok=True)
    with _claimed_ports_guard:
        if port in _claimed_ports:
            return False
        lock = open(os.path.join(PORT_LOCK_DIR, str(port)), "ab")
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            lock.close()
            return False
        with socket.socket() as s:
            try:
                s.bind(("0.0.0.0", port))
            except OSError:
                lock.close()
                return False
        _claimed_ports[port] = lock
        return True


def release_port(port):
    with _claimed_ports_guard:
        lock = _claimed_ports.pop(port, None)
    if lock is not None:
        lock.close()


def free_port():
    """A port below the ephemeral range that nothing listens on right now, claimed for this
    process (see `claim_port`)."""
    for _ in range(200):
        port = random.randint(20000, 32000)
        if claim_port(port):
            return port
    raise RuntimeError("no free port")


class Server:
    """The server binary running in a fresh working directory."""

    def __init__(self, program="rtserver", args=None, port=None, cwd=None):
        self.port = free_port() if port is None else port
        self.own_cwd = cwd is None
        self.cwd = tempfile.mkdtemp(prefix="rt-e2e-") if cwd is None else cwd
        exe = os.path.join(BIN_DIR, program + (".exe" if LAUNCHER else ""))
        argv = LAUNCHER + [exe] + ([str(self.port)] if args is None else list(args))
        self.stdout = open(os.path.join(self.cwd, "stdout.txt"), "wb")
        self.stderr = open(os.path.join(self.cwd, "stderr.txt"), "wb")
        self.process = subprocess.Popen(argv, cwd=self.cwd, stdin=subprocess.DEVNULL,
                                        stdout=self.stdout, stderr=self.stderr)

    def wait(self, timeout=TIMEOUT):
        """The exit code; fails (and kills the server) when it does not end in time."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("server did not end within %.0f s" % timeout)

    def output(self, name="stderr.txt"):
        self.stdout.flush()
        self.stderr.flush()
        with open(os.path.join(self.cwd, name), "rb") as f:
            return f.read()

    def file(self, name):
        path = os.path.join(self.cwd, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        release_port(self.port)
        self.stdout.close()
        self.stderr.close()
        if self.own_cwd:
            shutil.rmtree(self.cwd, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Terminal:
    """One terminal connection to a server."""

    def __init__(self, port, timeout=TIMEOUT, receive_buffer=None):
        """receive_buffer: the socket's receive buffer in bytes, set before connecting so
        that the window the server sees stays that small."""
        deadline = time.monotonic() + timeout
        while True:
            s = socket.socket()
            if receive_buffer is not None:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
            s.settimeout(timeout)
            try:
                s.connect(("127.0.0.1", port))
                if s.getsockname() != s.getpeername():
                    break
            except OSError:
                pass
            s.close()
            if time.monotonic() > deadline:
                raise AssertionError("could not connect to port %d" % port)
            time.sleep(0.05)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock = s

    def send(self, message, flags=0):
        self.sock.sendall(frame(message, flags))

    def send_bytes(self, data):
        self.sock.sendall(data)

    def reply(self, value):
        self.send(["return", value])

    def event(self, name, tid, *args):
        self.send(["event:" + name, tid] + list(args), flags=1 << 2)

    def _exactly(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError("server closed the connection")
            data += chunk
        return data

    def receive_raw(self):
        """(flags, body bytes after the flag word) of the next frame."""
        (length,) = struct.unpack("<I", self._exactly(4))
        body = self._exactly(length)
        return struct.unpack("<I", body[:4])[0], body[4:]

    def receive(self):
        """(flags, message) of the next frame; flagged elements become FlaggedTid."""
        flags, body = self.receive_raw()
        message, _ = decode(body)
        if isinstance(message, list):
            for k in range(1, min(len(message), 31) + 1):
                if flags & (1 << k) and isinstance(message[k - 1], int):
                    message[k - 1] = FlaggedTid(message[k - 1])
        return flags, message

    def receive_until(self, name, skipped=None):
        while True:
            flags, message = self.receive()
            if isinstance(message, list) and message and message[0] == name:
                return flags, message
            if skipped is not None:
                skipped.append(message)

    def closed_by_server(self):
        """True when the server has closed the connection (reads until end of stream)."""
        try:
            while self.sock.recv(4096):
                pass
            return True
        except OSError:
            return True

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def main():
    global BIN_DIR, LAUNCHER
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--launcher", default="")
    args, rest = parser.parse_known_args()
    BIN_DIR = os.path.abspath(args.bin_dir)
    LAUNCHER = args.launcher.split() if args.launcher else []
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
