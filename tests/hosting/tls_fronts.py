"""What the hosting scripts share: a throwaway CA made with the openssl program, copies of
the deploy files with the test's paths in place of the operator's, the engines (stunnel,
HAProxy, systemd-socket-activate) as processes the test stops, a terminal that speaks TLS
(Python's ssl module) and the demo session it runs.

Each script runs as `python3 test_x.py --bin-dir DIR --deploy-dir DIR` and calls `main()`
with the programs it needs; it exits 77 (skipped) when one of them is not installed.

A server process is counted by note_and_exec.sh: the engine starts that script in the
server's place, the script appends "PID WORKING-DIRECTORY" to a file and then becomes the
server, keeping its process id.
"""

import argparse
import os
import re
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import rtterminal  # noqa: E402
from rtterminal import NIL, TIMEOUT, Terminal, free_port, release_port  # noqa: E402,F401
from test_demo import AWAIT, INFO, NO, SETUP, TARGET, YES, YES_NO  # noqa: E402

# Set by main() from the command line.
BIN_DIR = None
DEPLOY_DIR = None
NOTE_AND_EXEC = os.path.join(HERE, "note_and_exec.sh")

# The sanitizer build's settings (the asan test preset's) reach the servers an engine starts.
SANITIZER_VARIABLES = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


def program(name):
    return os.path.join(BIN_DIR, name)


def stunnel_program():
    return shutil.which("stunnel4") or shutil.which("stunnel")


def deploy_text(relative_path):
    with open(os.path.join(DEPLOY_DIR, relative_path), encoding="utf-8") as f:
        return f.read()


def replaced(text, old, new):
    """`text` with `old` replaced by `new`; fails when the deploy file no longer holds `old`,
    so that a test never runs with the operator's paths left in."""
    if old not in text:
        raise AssertionError("the deploy file no longer holds %r" % old)
    return text.replace(old, new)


def wait_until(condition, what, timeout=TIMEOUT):
    """Polls `condition` until it is true; fails naming `what` when `timeout` runs out."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(0.02)


# --- certificates ---

class Issued:
    def __init__(self, directory, name):
        self.cert = os.path.join(directory, name + ".crt")
        self.key = os.path.join(directory, name + ".key")
        self.pem = os.path.join(directory, name + ".pem")  # both in one file, for HAProxy


class Certificates:
    """The operator's CA ("Test CA") and one that nobody here trusts ("Other CA"), made with
    the commands that deploy/README.md gives (EC P-256 keys, valid for two days here): the
    server's certificate for localhost and 127.0.0.1, one for another name, the terminal's,
    and a terminal's from the other CA."""

    def __init__(self, directory):
        self.directory = directory
        os.makedirs(directory, exist_ok=True)
        self.ca = self._authority("ca", "Test CA")
        self.other_ca = self._authority("other-ca", "Other CA")
        self.server = self._issue("server", self.ca, "localhost",
                                  "subjectAltName=DNS:localhost,IP:127.0.0.1",
                                  "extendedKeyUsage=serverAuth")
        self.elsewhere = self._issue("elsewhere", self.ca, "elsewhere.test",
                                     "subjectAltName=DNS:elsewhere.test",
                                     "extendedKeyUsage=serverAuth")
        self.client = self._issue("client", self.ca, "test terminal",
                                  "extendedKeyUsage=clientAuth")
        self.other_client = self._issue("other-client", self.other_ca, "stranger",
                                        "extendedKeyUsage=clientAuth")

    def _openssl(self, *args):
        done = subprocess.run(["openssl", *args], cwd=self.directory, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=TIMEOUT)
        if done.returncode != 0:
            raise AssertionError("openssl %s failed: %s" % (args[0], done.stderr.decode(errors="replace")))

    def _new_key_options(self, issued, subject):
        return ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", issued.key, "-out", issued.cert, "-subj", "/CN=" + subject]

    def _authority(self, name, subject):
        issued = Issued(self.directory, name)
        self._openssl("req", "-x509", *self._new_key_options(issued, subject), "-days", "2",
                      "-addext", "basicConstraints=critical,CA:TRUE",
                      "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        return issued

    def _issue(self, name, authority, subject, *extensions):
        issued = Issued(self.directory, name)
        options = ["-addext", "basicConstraints=CA:FALSE"]
        for extension in extensions:
            options += ["-addext", extension]
        self._openssl("req", "-x509", *self._new_key_options(issued, subject), "-days", "2",
                      "-CA", authority.cert, "-CAkey", authority.key, *options)
        with open(issued.pem, "wb") as pem:
            for part in (issued.cert, issued.key):
                with open(part, "rb") as f:
                    pem.write(f.read())
        return issued


# --- processes ---

def listening(address, port):
    """Whether a TCP socket listens on address:port (or on every address), read from
    /proc/net/tcp without connecting: under socket activation a connection would start a
    server."""
    wanted = {address, "0.0.0.0"}
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            local, state = line.split()[1], line.split()[3]
            host_hex, port_hex = local.split(":")
            host = socket.inet_ntoa(struct.pack("<I", int(host_hex, 16)))
            if state == "0A" and int(port_hex, 16) == port and host in wanted:
                return True
    return False


class Engine:
    """A program that the test runs in the background in a process group of its own, its
    standard output and error in NAME.log; `stop` ends the group (every server it started
    included) and fails when something of it is left."""

    def __init__(self, name, argv, directory, env=None):
        self.name = name
        self.log_path = os.path.join(directory, name + ".log")
        self._log = open(self.log_path, "wb")
        self.process = subprocess.Popen(argv, cwd=directory, env=env, stdin=subprocess.DEVNULL,
                                        stdout=self._log, stderr=subprocess.STDOUT,
                                        start_new_session=True)

    def output(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def wait_listening(self, address, port):
        def ready():
            if self.process.poll() is not None:
                raise AssertionError("%s ended with %d before it listened:\n%s"
                                     % (self.name, self.process.returncode, self.output()))
            return listening(address, port)
        wait_until(ready, "%s to listen on %s:%d" % (self.name, address, port))

    def stop(self):
        """Ends the engine and everything in its process group; fails when something of it
        is left, or when the engine had ended on its own (it should have run until now)."""
        ended_early = self.process.poll()
        group = self.process.pid
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(group, sig)
            except ProcessLookupError:
                break
            try:
                wait_until(lambda: self.process.poll() is not None and not group_members(group),
                           "%s to end" % self.name, timeout=5)
                break
            except AssertionError:
                continue
        self._log.close()
        left = group_members(group)
        if left:
            raise AssertionError("processes of %s were left running: %s" % (self.name, left))
        if ended_early is not None:
            raise AssertionError("%s had ended with %d:\n%s" % (self.name, ended_early, self.output()))


def group_members(group):
    """The processes of process group `group` that still run (zombies not counted: a
    container's first process may be slow to reap what it inherits)."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                # pid (comm) state ppid pgrp ...: the command may hold blanks and parentheses.
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == group and fields[0] != "Z":
            members.append(int(entry))
    return members


class SessionLog:
    """The server processes that note_and_exec.sh started, one (pid, working directory) a
    line."""

    def __init__(self, path):
        self.path = path
        open(path, "wb").close()

    def sessions(self):
        with open(self.path) as f:
            return [(int(line.split(" ", 1)[0]), line.rstrip("\n").split(" ", 1)[1])
                    for line in f if line.strip()]

    def count(self):
        return len(self.sessions())


def server_environment(session_log):
    """The variables note_and_exec.sh reads, for an engine that passes its environment on
    to the programs it starts (stunnel)."""
    env = dict(os.environ)
    env["RT_SESSION_LOG"] = session_log.path
    env["RT_SESSION_PROGRAM"] = program("rtserver")
    return env


def exit_code_in_log(engine, pid, pattern):
    """The exit code `engine` logged for its child `pid` (the pattern's one group, with the
    pid in place of {pid}); None while it has not."""
    match = re.search(pattern.format(pid=pid), engine.output())
    return int(match.group(1)) if match else None


# --- terminals ---

def tls_context(ca, certificate=None):
    """A terminal's TLS: TLS 1.2 or later, the server verified against `ca` and its name,
    `certificate` (an Issued) shown when given."""
    context = ssl.create_default_context(cafile=ca.cert)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    if certificate is not None:
        context.load_cert_chain(certificate.cert, certificate.key)
    return context


class TlsTerminal(Terminal):
    """The scripted terminal of the end-to-end tests over TLS; the handshake runs in the
    constructor (ssl.SSLError when the terminal refuses the server)."""

    def __init__(self, port, ca, certificate=None, server_name="localhost",
                 host="127.0.0.1", timeout=TIMEOUT):
        raw = socket.create_connection((host, port), timeout=timeout)
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            self.sock = tls_context(ca, certificate).wrap_socket(raw, server_hostname=server_name)
        except BaseException:
            raw.close()
            raise


def refusal(connect):
    """How the connection that `connect()` opens is refused: the text of the TLS error
    met in the handshake or in the first read, or of the end of the stream before any
    byte; None when the server's first frame arrives (not refused). With TLS 1.3 the
    client's handshake ends before the server has checked the client's certificate, so
    the front's alert comes with the first read."""
    try:
        terminal = connect()
    except (ssl.SSLError, OSError) as error:
        return "handshake: %s" % error
    try:
        try:
            first = terminal.sock.recv(1)
        except (ssl.SSLError, OSError) as error:
            return "first read: %s" % error
        return None if first else "end of stream before any byte"
    finally:
        terminal.close()


def expect_refusals(test, port, elsewhere_port, certificates):
    """The three terminals a front must refuse, each with the reason it gives: none with
    no certificate, one with a certificate from another CA (on `port`), and a good one
    against the front whose certificate names another host (`elsewhere_port`)."""
    cases = [
        ("no certificate", lambda: TlsTerminal(port, certificates.ca), "CERTIFICATE_REQUIRED"),
        ("a certificate from another CA",
         lambda: TlsTerminal(port, certificates.ca, certificates.other_client), "UNKNOWN_CA"),
        ("a server certificate for another name",
         lambda: TlsTerminal(elsewhere_port, certificates.ca, certificates.client),
         "Hostname mismatch"),
    ]
    for name, connect, reason in cases:
        with test.subTest(name):
            how = refusal(connect)
            test.assertIsNotNone(how, "the session started")
            test.assertIn(reason, how)


def silent_connection(port, host="127.0.0.1"):
    """A TCP connection that sends nothing, not even a TLS hello."""
    return socket.create_connection((host, port), timeout=TIMEOUT)


def expect_demo_setup(test, terminal):
    for flags, message in SETUP:
        test.assertEqual(terminal.receive(), (flags, message))


def answer_box(test, terminal, text, caption, style, answer):
    test.assertEqual(terminal.receive(), (AWAIT | TARGET, ["MessageBox", 1, text, caption, style]))
    terminal.reply(answer)


def finish_demo_session(test, terminal):
    """After the setup frames: a click with its message box, a close answered No, one
    answered Yes, and the main loop's answer; the server then closes the connection."""
    terminal.event("lclick", 1)
    answer_box(test, terminal, "You've pressed mouse button", "Message", INFO, 1)
    test.assertEqual(terminal.receive(), (0, ["return", NIL]))
    for answer, result in ((NO, False), (YES, True)):
        terminal.event("close", 1)
        answer_box(test, terminal, "Do you want to exit?", "Question", YES_NO, answer)
        test.assertEqual(terminal.receive(), (0, ["return", result]))
    terminal.reply(NIL)
    test.assertTrue(terminal.closed_by_server())


def run_qt_terminal(directory, port, certificates, certificate, host="127.0.0.1"):
    """rtterminal's demo tour through a TLS front, offscreen; (exit code, its error output,
    the picture folder)."""
    pictures = os.path.join(directory, "pictures-%d" % time.monotonic_ns())
    argv = [program("rtterminal"), "--tls", "--ca", certificates.ca.cert]
    if certificate is not None:
        argv += ["--cert", certificate.cert, "--key", certificate.key]
    argv += ["%s:%d" % (host, port), "--screenshots", pictures]
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    try:
        done = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=TIMEOUT)
    except subprocess.TimeoutExpired as expired:
        raise AssertionError("rtterminal did not end within %.0f s: %s"
                             % (TIMEOUT, (expired.stderr or b"").decode(errors="replace")))
    return done.returncode, done.stderr.decode(errors="replace"), pictures


def qt_terminal_built():
    return os.access(program("rtterminal"), os.X_OK)


# --- the command line ---

def main(needed_programs):
    global BIN_DIR, DEPLOY_DIR
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--deploy-dir", required=True)
    args, rest = parser.parse_known_args()
    missing = [name for name in needed_programs if not shutil.which(name)]
    if missing:
        print("skipped: not installed: %s" % " ".join(missing), file=sys.stderr)
        sys.exit(77)
    BIN_DIR = rtterminal.BIN_DIR = os.path.abspath(args.bin_dir)
    DEPLOY_DIR = os.path.abspath(args.deploy_dir)
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2)
