#!/usr/bin/env python3
"""Counts the server's own work for one exchange: instructions (callgrind) and heap blocks
(memcheck's heap summary), which a busy machine does not move as it moves times.

    bench/server_work.py [--server build/native/bin/rtbench_server] [--exchanges 1000]

Three exchanges are counted: an event round trip (a click of the button whose callback
returns nil), the demo's click with its awaited box (a click on the frame window, whose
callback shows a message box and waits for the answer) and the burst (the frame command
"layout", which posts the layout test's frames before its reply). For each, runs the benchmark
server under valgrind twice, drives N and then 2N exchanges and prints the difference
divided by N, so that start-up and set-up drop out. Needs valgrind (tools/install-deps.sh
installs it)."""

import argparse
import re
import socket
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

FIELD = 12
AWAIT_BIT = 1
TARGET_BIT = 1 << 2  # element 2 names an object


def field(n):
    return b"%*d" % (FIELD, n)


def decode(body, at):
    """One value of the wire form from body[at:]: (value, position after it)."""
    kind = body[at:at + 1]
    at += 1
    if kind == b"C":
        length = int(body[at:at + FIELD])
        at += FIELD
        return body[at:at + length].decode("latin-1"), at + length
    if kind == b"N":
        return float(body[at:at + FIELD]), at + FIELD
    if kind == b"L":
        return body[at:at + 1] == b"T", at + 1
    if kind == b"A":
        count = int(body[at:at + FIELD])
        at += FIELD
        elements = []
        for _ in range(count):
            value, at = decode(body, at)
            elements.append(value)
        return elements, at
    return None, at


def frame(flags, body):
    payload = struct.pack("<I", flags) + body
    return struct.pack("<I", len(payload)) + payload


class Terminal:
    """Just enough of a terminal: reads the set-up, finds the button, clicks it."""

    def __init__(self, port, server):
        deadline = time.monotonic() + 60
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port))
                break
            except OSError:
                if server.poll() is not None:
                    raise RuntimeError(f"the server ended with {server.returncode} at its start")
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def receive(self, count):
        data = b""
        while len(data) < count:
            piece = self.sock.recv(count - len(data))
            if not piece:
                raise RuntimeError("the server closed the connection")
            data += piece
        return data

    def message(self):
        (length,) = struct.unpack("<I", self.receive(4))
        body = self.receive(length)
        return decode(body, 4)[0]

    def button_tid(self, caption):
        """Reads the set-up up to the awaited "#RtcMain"; the TID of the button."""
        tid = None
        while True:
            message = self.message()
            if not isinstance(message, list) or not message:
                continue
            if message[0] == "$RtcButton" and message[2:3] == [caption]:
                tid = int(message[1])
            if message[0] == "#RtcMain":
                if tid is None:
                    raise RuntimeError(f"no button {caption!r} before #RtcMain")
                return tid

    def click(self, tid, times, box=False):
        """Clicks the object `times` times; with `box`, answers the awaited message box that
        each click shows before its reply comes."""
        event = frame(TARGET_BIT, b"A" + field(2) + b"C" + field(12) + b"event:lclick" +
                      b"N" + field(tid))
        answer = frame(0, b"A" + field(2) + b"C" + field(6) + b"return" + b"N" + field(1))
        for _ in range(times):
            self.sock.sendall(event)
            if box:
                shown = self.message()
                if not isinstance(shown, list) or shown[:1] != ["MessageBox"]:
                    raise RuntimeError(f"expected a message box, got {shown!r}")
                self.sock.sendall(answer)
            reply = self.message()
            if reply != ["return", None]:
                raise RuntimeError(f"unexpected reply {reply!r}")

    def command(self, tid, name, times):
        """Sends the frame command `name` `times` times, each time reading every frame the
        server sends until the command's reply."""
        event = frame(TARGET_BIT, b"A" + field(3) + b"C" + field(13) + b"event:command" +
                      b"N" + field(tid) + b"C" + field(len(name)) + name.encode("latin-1"))
        for _ in range(times):
            self.sock.sendall(event)
            while (reply := self.message())[:1] != ["return"]:
                pass
            if reply != ["return", None]:
                raise RuntimeError(f"unexpected reply {reply!r}")

    def end(self):
        # Answers "#RtcMain": the server's main loop ends and it exits.
        self.sock.sendall(frame(0, b"A" + field(2) + b"C" + field(6) + b"return" + b"U"))
        self.sock.close()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# The frame window is the first object the demo makes; a click on it shows a message box.
FRAME_TID = 1


def run(server, tool_args, exchange, count):
    """Runs the server under valgrind for `count` exchanges; valgrind's own output."""
    port = free_port()
    with tempfile.TemporaryDirectory() as scratch:
        log = Path(scratch) / "valgrind.log"
        out = Path(scratch) / "callgrind.out"
        command = ["valgrind", f"--log-file={log}", *[a.replace("OUT", str(out)) for a in tool_args],
                   server, str(port)]
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   cwd=scratch)
        try:
            terminal = Terminal(port, process)
            nil_button = terminal.button_tid("nil")  # reads the set-up either way
            if exchange == "burst":
                terminal.command(FRAME_TID, "layout", count)
            else:
                box = exchange == "box"
                terminal.click(FRAME_TID if box else nil_button, count, box=box)
            terminal.end()
            if process.wait(timeout=120) != 0:
                raise RuntimeError(f"the server ended with {process.returncode}")
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        text = log.read_text()
        if out.exists():
            text += out.read_text()
        return text


def instructions(server, exchange, count):
    text = run(server, ["--tool=callgrind", "--callgrind-out-file=OUT",
                        "--toggle-collect=rt::RTSPROCESS()"], exchange, count)
    match = re.search(r"^(?:summary|totals): (\d+)", text, re.M)
    if not match:
        raise RuntimeError("callgrind wrote no totals")
    return int(match.group(1))


def heap_blocks(server, exchange, count):
    text = run(server, ["--tool=memcheck", "--leak-check=no"], exchange, count)
    match = re.search(r"total heap usage: ([\d,]+) allocs", text)
    if not match:
        raise RuntimeError("memcheck wrote no heap summary")
    return int(match.group(1).replace(",", ""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--server", default="build/native/bin/rtbench_server")
    parser.add_argument("--exchanges", type=int, default=1000)
    options = parser.parse_args()
    server = str(Path(options.server).resolve())
    n = options.exchanges
    print(f"The server's own work for one exchange ({n} and {2 * n} exchanges):")
    for exchange, title in (("nil", "event round trip (callback returns nil)"),
                            ("box", "demo click with its awaited box"),
                            ("burst", "burst: the layout test's frames and reply")):
        print(f"  {title}")
        for name, count in (("instructions", instructions), ("heap blocks", heap_blocks)):
            per_exchange = (count(server, exchange, 2 * n) - count(server, exchange, n)) / n
            print(f"    {name:13s} {per_exchange:10.1f} an exchange")


if __name__ == "__main__":
    sys.exit(main())
