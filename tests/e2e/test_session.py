"""The session with a terminal, end to end on the real server binary."""

import os
import socket
import struct
import time
import unittest

import rtterminal as rt
from rtterminal import Server, Terminal


def start_session(server):
    """Connects a terminal and reads the frame setup up to the awaited "#RtcMain"."""
    terminal = Terminal(server.port)
    flags, main = terminal.receive_until("#RtcMain")
    assert flags == 1 and main == ["#RtcMain"], (flags, main)
    return terminal


def click(terminal, tid=1):
    terminal.event("lclick", tid)


class MainLoop(unittest.TestCase):
    def test_answering_the_main_command_ends_the_server_with_exit_code_0(self):
        with Server() as server:
            with start_session(server) as terminal:
                terminal.reply(None)
                self.assertTrue(terminal.closed_by_server())
            self.assertEqual(server.wait(), 0)

    def test_the_main_command_is_the_42_bytes_of_its_frame(self):
        with Server() as server:
            with Terminal(server.port) as terminal:
                while True:
                    flags, body = terminal.receive_raw()
                    if body.startswith(b"A           1C           8#RtcMain"):
                        break
                self.assertEqual(struct.pack("<I", len(body) + 4) + struct.pack("<I", flags) + body,
                                 b"\x26\x00\x00\x00\x01\x00\x00\x00A           1C           8#RtcMain")
                terminal.reply("anything")
            self.assertEqual(server.wait(), 0)

    def test_a_port_in_use_ends_with_the_accept_box_and_exit_code_1(self):
        with socket.socket() as blocker:
            blocker.bind(("0.0.0.0", 0))
            blocker.listen(1)
            port = blocker.getsockname()[1]
            with Server(port=port) as server:
                self.assertEqual(server.wait(), 1)
                if not rt.LAUNCHER:  # the console stand-in of the box writes to stderr
                    self.assertIn(b"Remote terminal server: Unable accept client connection",
                                  server.output())

    def test_only_one_terminal_is_ever_accepted(self):
        with Server() as server:
            with start_session(server) as terminal:
                with socket.socket() as second:
                    second.settimeout(5)
                    with self.assertRaises(OSError):
                        second.connect(("127.0.0.1", server.port))
                terminal.reply(None)
            self.assertEqual(server.wait(), 0)


def time_wait_on(port):
    """Whether a connection on the local port `port` is in TIME-WAIT (Linux /proc)."""
    found = False
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.readlines()[1:]
        except OSError:
            continue
        for row in rows:
            local, state = row.split()[1], row.split()[3]
            found |= int(local.rsplit(":", 1)[1], 16) == port and state == "06"
    return found


class Restart(unittest.TestCase):
    def test_a_new_server_listens_on_the_port_of_one_that_has_just_ended(self):
        # The server closes the connection first when the main loop ends, so the closed
        # connection waits in TIME-WAIT on the server's side, on the port it listened on.
        with Server() as first:
            with start_session(first) as terminal:
                terminal.reply(None)
                self.assertTrue(terminal.closed_by_server())
            self.assertEqual(first.wait(), 0)
            if os.path.exists("/proc/net/tcp"):
                self.assertTrue(time_wait_on(first.port), "no TIME-WAIT to restart beside")
            with Server(port=first.port) as second:
                terminal = None
                deadline = time.monotonic() + rt.TIMEOUT
                while (terminal is None and second.process.poll() is None
                       and time.monotonic() < deadline):
                    try:
                        terminal = Terminal(second.port, timeout=1.0)
                    except AssertionError:
                        pass
                self.assertIsNotNone(terminal, "the second server ended with code %s: %r" % (
                    second.process.poll(), second.output()[-200:]))
                with terminal:
                    terminal.receive_until("#RtcMain")
                    terminal.reply(None)
                self.assertEqual(second.wait(), 0)


class LostTerminal(unittest.TestCase):
    def test_dropping_the_connection_during_a_nested_wait_ends_cleanly(self):
        with Server() as server:
            terminal = start_session(server)
            click(terminal)  # the demo's frame answers a click with an awaited box
            flags, box = terminal.receive()
            self.assertEqual(box[0], "MessageBox")
            self.assertEqual(flags & 1, 1)
            terminal.close()
            self.assertEqual(server.wait(), 1)
            if not rt.LAUNCHER:
                err = server.output()
                self.assertEqual(err.count(b"Remote terminal: Connection failure: "), 1, err)

    def test_a_terminal_that_floods_events_and_resets_gets_one_failure_box(self):
        # The terminal never reads: the server's replies fill the connection until its sends
        # block, while the clicks it has not read yet pile up on its side. Then the terminal
        # resets the connection. Its queued clicks must not each run a callback whose sends
        # fail again, a box apiece (994 boxes before the fix).
        if rt.LAUNCHER:
            self.skipTest("the boxes are counted on the console stand-in's standard error")
        with Server() as server:
            terminal = Terminal(server.port, receive_buffer=4096)
            terminal.receive_until("#RtcMain")
            s = terminal.sock
            s.setblocking(False)
            clicks = rt.frame(["event:lclick", 1], flags=4) * 64
            pending, stalled_since = b"", None
            deadline = time.monotonic() + rt.TIMEOUT
            while time.monotonic() < deadline:
                pending = pending or clicks
                try:
                    pending = pending[s.send(pending):]
                    stalled_since = None
                except BlockingIOError:
                    stalled_since = stalled_since or time.monotonic()
                    if time.monotonic() - stalled_since > 0.5:
                        break
                    time.sleep(0.01)
            self.assertIsNotNone(stalled_since, "the server never stopped reading")
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            s.close()  # a reset, not an orderly close
            self.assertEqual(server.wait(), 1)
            err = server.output()
            self.assertEqual(err.count(b"Remote terminal: Connection failure: "), 1, err[-2000:])
            self.assertIn(b"session ended: send failed", err)

    def test_thousands_of_unanswered_nested_events_stay_bounded(self):
        with Server() as server:
            with start_session(server) as terminal:
                boxes = 0
                for _ in range(3000):
                    click(terminal)
                    _, message = terminal.receive()
                    if message[0] == "MessageBox":
                        boxes += 1
                    else:
                        self.assertEqual(message, ["return", None])
                self.assertLess(boxes, 3000)
                self.assertGreater(boxes, 10)
                for _ in range(boxes):
                    terminal.reply(1)
                    terminal.receive_until("return")
                terminal.reply(None)
            self.assertEqual(server.wait(), 0)


def body_frame(body_without_flags, flags=0):
    body = struct.pack("<I", flags) + body_without_flags
    return struct.pack("<I", len(body)) + body


class HostileFrames(unittest.TestCase):
    """Frames no honest terminal sends: each has a clear outcome and nothing crashes."""

    # Frames after which the session goes on: the server must still answer an event and
    # end normally when "#RtcMain" is answered.
    SURVIVABLE = [
        ("body length 0", struct.pack("<I", 0)),
        ("body length 3", struct.pack("<I", 3) + b"abc"),
        ("nesting 300000 deep", body_frame(b"A           1" * 300000)),
        ("count 999999999999 with no elements", body_frame(b"A999999999999")),
        ("string length past the frame", body_frame(b"A           1C         999ret")),
        ("not an array", body_frame(b"N           5")),
        ("empty message", body_frame(b"A           0")),
        ("name that is no text", body_frame(b"A           2N           1N           1")),
        ("event without its object", body_frame(b"A           1C          12event:lclick")),
        ("event for an unknown TID",
         body_frame(b"A           2C          12event:lclickN        4711", flags=4)),
        ("event for a TID that is no number",
         body_frame(b"A           2C          12event:lclickC           1x", flags=4)),
    ]

    # Frames after which the session cannot go on: it ends with exit code 1.
    FATAL = [
        ("length 0xFFFFFFFF", struct.pack("<I", 0xFFFFFFFF)),
        ("length 0x7FFFFFF0", struct.pack("<I", 0x7FFFFFF0)),
    ]

    def test_survivable_frames(self):
        with Server() as server:
            with start_session(server) as terminal:
                for name, data in self.SURVIVABLE:
                    with self.subTest(name):
                        terminal.send_bytes(data)
                        # Events that reached no callback are answered with nil; anything
                        # else gets no answer. A click on the frame proves the loop is alive.
                        if name.startswith("event"):
                            self.assertEqual(terminal.receive(), (0, ["return", None]))
                        terminal.send(["event:close", 1], flags=4)
                        _, question = terminal.receive()
                        self.assertEqual(question[0], "MessageBox")
                        terminal.reply(7)  # No
                        self.assertEqual(terminal.receive(), (0, ["return", False]))
                terminal.reply(None)
            self.assertEqual(server.wait(), 0)

    def test_untrusted_lengths_end_the_session(self):
        for name, data in self.FATAL:
            with self.subTest(name):
                with Server() as server:
                    with start_session(server) as terminal:
                        terminal.send_bytes(data)
                        self.assertTrue(terminal.closed_by_server())
                    self.assertEqual(server.wait(), 1)

    def test_a_reply_without_its_value_returns_nil(self):
        with Server() as server:
            with start_session(server) as terminal:
                terminal.send(["return"])
                self.assertTrue(terminal.closed_by_server())
            self.assertEqual(server.wait(), 0)

    def test_a_frame_arriving_in_pieces_is_one_message(self):
        with Server() as server:
            with start_session(server) as terminal:
                data = rt.frame(["event:lclick", 1], flags=4)
                for piece in (data[:3], data[3:4], data[4:9], data[9:]):
                    terminal.send_bytes(piece)
                _, box = terminal.receive()
                self.assertEqual(box[0], "MessageBox")
                # Two frames in one piece are two messages: the box's answer and "#RtcMain"'s.
                terminal.send_bytes(rt.frame(["return", 1]) + rt.frame(["return", None]))
                self.assertEqual(terminal.receive(), (0, ["return", None]))
                self.assertTrue(terminal.closed_by_server())
            self.assertEqual(server.wait(), 0)


if __name__ == "__main__":
    rt.main()
