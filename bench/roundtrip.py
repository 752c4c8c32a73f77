"""Prints how many event round trips a second the server manages over loopback.

One round trip: the terminal reports a click on the demo's frame, the server's callback
sends an awaited message box, the terminal answers it, the server posts the event's reply.

    python3 bench/roundtrip.py --bin-dir build/native/bin [--launcher /usr/lib/wine/wine64]
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import rtterminal as rt  # noqa: E402


def measure(rounds):
    with rt.Server() as server:
        with rt.Terminal(server.port) as terminal:
            terminal.receive_until("#RtcMain")
            start = time.perf_counter()
            for _ in range(rounds):
                terminal.event("lclick", 1)
                terminal.receive()          # the awaited message box
                terminal.reply(1)
                terminal.receive()          # ["return", nil]
            elapsed = time.perf_counter() - start
            terminal.reply(None)
        server.wait()
    return rounds / elapsed


def main():
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--launcher", default="")
    parser.add_argument("--rounds", type=int, default=5000)
    args = parser.parse_args()
    rt.BIN_DIR = os.path.abspath(args.bin_dir)
    rt.LAUNCHER = args.launcher.split() if args.launcher else []
    for run in range(3):
        print("run %d: %.0f event round trips/s (%d rounds)" % (run + 1, measure(args.rounds), args.rounds))


if __name__ == "__main__":
    main()
