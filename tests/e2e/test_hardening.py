"""How the real server holds up: the largest hostile frame, a terminal that drops the
connection at any byte of a whole demo session, nested waits that hold the largest
messages, and the listen-address setting.

    python3 test_hardening.py --bin-dir build/native/bin [--launcher wine]
"""

import concurrent.futures
import os
import resource
import socket
import struct
import time
import unittest

import rtterminal as rt
from rtterminal import NIL, Server, Terminal, frame, main

AWAIT = 1
TARGET = 1 << 2
YES = 6
BODY_LIMIT = 16 * 1024 * 1024


def start_session(server):
    terminal = Terminal(server.port)
    terminal.receive_until("#RtcMain")
    return terminal


def event(name, tid, *args):
    return frame(["event:" + name, tid] + list(args), flags=TARGET)


def reply(value):
    return frame(["return", value])


# A whole demo session as the terminal lives it: what it sends, and the frame it waits for
# before it sends on. The setup, a click with its box, the widgets dialog with a click
# nested in its run, and the close.
DEMO_SESSION = [
    ("expect", "#RtcMain"),
    ("send", event("lclick", 1)),
    ("expect", "MessageBox"),
    ("send", reply(1)),
    ("expect", "return"),
    ("send", event("command", 1, "widgets")),
    ("expect", "Execute"),
    ("send", event("lclick", 1)),
    ("expect", "MessageBox"),
    ("send", reply(1)),
    ("expect", "return"),
    ("send", reply(1)),       # the dialog's run ends
    ("expect", "return"),
    ("send", event("close", 1)),
    ("expect", "MessageBox"),
    ("send", reply(YES)),
    ("expect", "return"),
    ("send", reply(NIL)),     # "#RtcMain": the main loop ends
]
SESSION_BYTES = sum(len(data) for step, data in DEMO_SESSION if step == "send")


def connect_while_alive(server):
    """A terminal connected to the server, or None once the server has ended without
    accepting (another program took its port between the check and the server's bind)."""
    deadline = time.monotonic() + rt.TIMEOUT
    while server.process.poll() is None and time.monotonic() < deadline:
        try:
            terminal = Terminal(server.port, timeout=1.0)
        except AssertionError:
            continue
        # The short time-out is for each try to connect; a server under Wine on a busy
        # host may take longer than that to send its frames.
        terminal.sock.settimeout(rt.TIMEOUT)
        return terminal
    if server.process.poll() is None:
        raise AssertionError("could not connect to port %d" % server.port)
    return None


def run_cut_session(cut):
    """Plays the session, sending only its first `cut` bytes, then drops the connection.
    Returns (the server's exit code, its standard error)."""
    for attempt in range(3):
        with Server() as server:
            terminal = connect_while_alive(server)
            if terminal is None:
                continue
            sent = 0
            try:
                for step, data in DEMO_SESSION:
                    if step == "expect":
                        terminal.receive_until(data)
                        continue
                    piece = data[:max(0, cut - sent)]
                    if piece:
                        terminal.send_bytes(piece)
                    sent += len(piece)
                    if len(piece) < len(data):
                        break
            finally:
                terminal.close()
            return server.wait(), server.output()
    raise AssertionError("no server could be started for cut %d" % cut)


def sampled_cuts(step=8):
    """The byte counts worth most when not every one can be run: the first five of each
    frame (its length field and flag word begin there), the last of each frame, its end,
    and every `step`-th count between."""
    cuts = set(range(0, SESSION_BYTES + 1, step))
    start = 0
    for kind, data in DEMO_SESSION:
        if kind == "send":
            cuts.update(range(start, start + 5))
            cuts.update((start + len(data) - 1, start + len(data)))
            start += len(data)
    return sorted(cuts)


class LostConnection(unittest.TestCase):
    def test_a_drop_after_any_byte_count_of_a_demo_session_ends_the_server_cleanly(self):
        # Under software emulation a server's start alone takes about a second: a sample.
        cuts = sampled_cuts() if rt.EMULATED else list(range(SESSION_BYTES + 1))
        with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
            runs = pool.map(run_cut_session, cuts)
            outcomes = dict(zip(cuts, runs))
        wrong = {}
        for cut, (code, err) in outcomes.items():
            expected = 0 if cut == SESSION_BYTES else 1
            if code != expected:
                wrong[cut] = (code, err[-300:])
            elif expected == 1 and not rt.LAUNCHER and b"session ended: " not in err:
                wrong[cut] = ("no note of the end", err[-300:])
        self.assertEqual(wrong, {}, "%d of %d cuts" % (len(wrong), len(cuts)))


class WorstFrame(unittest.TestCase):
    def test_the_largest_frame_of_nils_is_dropped_and_the_next_event_answered(self):
        with Server() as server:
            with start_session(server) as terminal:
                count = BODY_LIMIT - 4 - 13  # the flag word, the letter and the count
                body = struct.pack("<I", 0) + b"A" + rt.number_field(count) + b"U" * count
                terminal.send_bytes(struct.pack("<I", len(body)) + body)
                started = time.monotonic()
                terminal.send(["event:lclick", 1], flags=TARGET)
                _, box = terminal.receive()
                print("worst frame: the next event was answered %.1f ms after the frame was sent"
                      % ((time.monotonic() - started) * 1000))
                self.assertEqual(box[0], "MessageBox")
                terminal.reply(1)
                self.assertEqual(terminal.receive(), (0, ["return", None]))
                terminal.reply(None)
            self.assertEqual(server.wait(), 0)
            if not rt.LAUNCHER:
                err = server.output()
                self.assertIn(b"rrecv: dropped decode: array claims %d elements" % count, err)


# The bound on the server's memory under any sequence of frames (README, "Hardening"): the
# bytes the waiting levels may hold (64 MiB of messages, each with up to 1 MiB of values,
# the demo's copies), one frame being read and one being sent, the program itself.
MEMORY_BOUND = 512 * 1024 * 1024
WAIT_BYTES = 64 * 1024 * 1024  # kMaxWaitBytes
# A menu command whose frame has the largest body the server reads.
LARGEST_COMMAND = frame(
    ["event:command", 1, b"x" * (BODY_LIMIT + 4 - len(frame(["event:command", 1, ""])))],
    flags=TARGET)


def receive_frame(terminal):
    """(flags, the first 64 bytes of the message) of the next frame, read without keeping
    the rest: a 16 MiB box text would take the harness seconds to collect."""
    header = bytearray()
    while len(header) < 8:
        chunk = terminal.sock.recv(8 - len(header))
        if not chunk:
            raise EOFError("server closed the connection")
        header += chunk
    length, flags = struct.unpack("<II", header)
    left = length - 4
    head = bytearray()
    buffer = bytearray(1 << 20)
    while left > 0:
        n = terminal.sock.recv_into(buffer, min(left, len(buffer)))
        if n == 0:
            raise EOFError("server closed the connection")
        if len(head) < 64:
            head += buffer[:min(n, 64 - len(head))]
        left -= n
    return flags, bytes(head)


def memory_status(pid):
    """VmHWM and VmPeak of a process in bytes, or None where /proc cannot tell (a server
    under Wine, or one with AddressSanitizer's shadow memory)."""
    try:
        with open("/proc/%d/maps" % pid) as maps:
            if "libasan" in maps.read():
                return None
        with open("/proc/%d/status" % pid) as status:
            fields = dict(line.split(":", 1) for line in status)
        return {name: int(fields[name].split()[0]) * 1024 for name in ("VmHWM", "VmPeak")}
    except OSError:
        return None


class NestedWaits(unittest.TestCase):
    def test_unanswered_commands_with_the_largest_strings_stay_within_the_memory_bound(self):
        # The demo answers a menu command with a box that shows the command string: each
        # such event opens a level that holds its message and the box until the box is
        # answered. The levels hold at most WAIT_BYTES of messages; further events are
        # answered with nil at once.
        opened = WAIT_BYTES // BODY_LIMIT
        sent = opened + (1 if rt.EMULATED else 3)
        with Server() as server:
            with start_session(server) as terminal:
                native = not rt.LAUNCHER and memory_status(server.process.pid) is not None
                if native:  # an allocation past the bound fails, and the server with it
                    resource.prlimit(server.process.pid, resource.RLIMIT_AS,
                                     (MEMORY_BOUND, MEMORY_BOUND))
                held = []
                for level in range(sent):
                    terminal.send_bytes(LARGEST_COMMAND)
                    flags, head = receive_frame(terminal)
                    if level < opened:
                        self.assertEqual(flags & AWAIT, AWAIT, level)
                        self.assertIn(b"MessageBox", head)
                    else:
                        self.assertEqual((flags, head), (0, rt.encode(["return", NIL])), level)
                    held.append(memory_status(server.process.pid))
                # At the bound even a click is refused; an answered box lets its bytes go.
                terminal.send(["event:lclick", 1], flags=TARGET)
                self.assertEqual(terminal.receive(), (0, ["return", NIL]))
                for _ in range(opened):
                    terminal.reply(1)
                    self.assertEqual(terminal.receive(), (0, ["return", NIL]))
                terminal.send(["event:lclick", 1], flags=TARGET)
                self.assertEqual(terminal.receive()[1][0], "MessageBox")
                terminal.reply(1)
                self.assertEqual(terminal.receive(), (0, ["return", NIL]))
                terminal.reply(NIL)
            self.assertEqual(server.wait(), 0)
            err = server.output()
        if native:
            print("nested waits: VmHWM %s MiB, VmPeak %.0f MiB after each command" % (
                ", ".join("%.0f" % (m["VmHWM"] / 2**20) for m in held),
                held[-1]["VmPeak"] / 2**20))
            self.assertLess(held[-1]["VmPeak"], MEMORY_BOUND)
            # A level holds its message and the demo's box text, no further copies.
            per_level = (held[opened - 1]["VmHWM"] - held[1]["VmHWM"]) / (opened - 2)
            self.assertLess(per_level, 2.25 * BODY_LIMIT)
            self.assertIn(b'rtsprocess: event "command" refused: ', err)


class ServerWithEnvironment(Server):
    def __init__(self, variables, **kwargs):
        saved = {name: os.environ.get(name) for name in variables}
        os.environ.update(variables)
        try:
            super().__init__(**kwargs)
        finally:
            for name, value in saved.items():
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value


def connects(host, port, timeout=5.0):
    """Whether a connection to host:port is accepted within the time."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with socket.socket() as s:
            s.settimeout(timeout)
            try:
                s.connect((host, port))
                return s.getsockname() != s.getpeername()
            except OSError:
                time.sleep(0.05)
    return False


class ListenAddress(unittest.TestCase):
    VARIABLE = "RTSERVER_LISTEN_ADDRESS"

    def test_one_address_is_listened_on_and_others_are_refused(self):
        with ServerWithEnvironment({self.VARIABLE: "127.0.0.2"}) as server:
            self.assertFalse(connects("127.0.0.1", server.port, timeout=1.0))
            with start_session_at(server, "127.0.0.2") as terminal:
                terminal.reply(None)
            self.assertEqual(server.wait(), 0)

    def test_every_local_address_by_default_and_when_empty(self):
        for variables in ({}, {self.VARIABLE: ""}):
            with self.subTest(variables):
                os.environ.pop(self.VARIABLE, None)
                with ServerWithEnvironment(variables) as server:
                    with start_session_at(server, "127.0.0.2") as terminal:
                        terminal.reply(None)
                    self.assertEqual(server.wait(), 0)

    def test_an_address_that_is_no_dotted_ipv4_address_ends_with_exit_code_1(self):
        with ServerWithEnvironment({self.VARIABLE: "localhost"}) as server:
            self.assertEqual(server.wait(), 1)
            if not rt.LAUNCHER:
                err = server.output()
                self.assertIn(b'raccept: listen address "localhost" is not a dotted IPv4 address',
                              err)


def start_session_at(server, host):
    """A terminal connected to `host` instead of 127.0.0.1, past the setup."""
    deadline = time.monotonic() + rt.TIMEOUT
    while True:
        s = socket.socket()
        s.settimeout(rt.TIMEOUT)
        try:
            s.connect((host, server.port))
            break
        except OSError:
            s.close()
            if time.monotonic() > deadline:
                raise AssertionError("could not connect to %s:%d" % (host, server.port))
            time.sleep(0.05)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    terminal = Terminal.__new__(Terminal)
    terminal.sock = s
    terminal.receive_until("#RtcMain")
    return terminal


if __name__ == "__main__":
    main()
