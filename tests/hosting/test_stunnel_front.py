"""stunnel in exec mode in front of rtserver, from deploy/stunnel/ with the test's paths: TLS
with a client certificate from the operator's CA, a server process per connection started
only once the handshake has passed, on loopback with a throwaway CA. stunnel runs with the
limit on open files that deploy/stunnel/stunnel@rtserver.service.d/limits.conf sets, which
is what bounds the connections it serves at once.

    python3 test_stunnel_front.py --bin-dir build/native/bin --deploy-dir deploy
"""

import os
import re
import resource
import shutil
import tempfile
import threading
import time
import unittest

import tls_fronts
from tls_fronts import (Certificates, Engine, SessionLog, TlsTerminal, exit_code_in_log,
                        expect_demo_setup, finish_demo_session, free_port, expect_refusals,
                        release_port, replaced, run_qt_terminal, server_environment,
                        silent_connection, wait_until)

CHILD_ENDED = r"Child process {pid} (?:finished with code|terminated on signal) (\d+)"
ACCEPTED = "accepted connection from"
TOO_MANY = "Connection rejected: too many clients"
# Twice the connections that stunnel serves at once with the usual limit of 1024 open files.
SILENT_CONNECTIONS = 1000
# A front whose bound the test reaches with a few connections: about 30 at 64 open files.
SMALL_OPEN_FILES = 64


def deploy_setting(relative_path, key):
    """The value of `key` in a deploy file (KEY = VALUE or KEY=VALUE, outside comments)."""
    match = re.search(r"^%s\s*=\s*(\S+)\s*$" % re.escape(key), tls_fronts.deploy_text(relative_path),
                      re.MULTILINE)
    if match is None:
        raise AssertionError("%s sets no %s" % (relative_path, key))
    return match.group(1)


def shipped_open_files():
    return int(deploy_setting("stunnel/stunnel@rtserver.service.d/limits.conf", "LimitNOFILE"))


def with_open_files(limit, argv):
    """`argv` run with its limit on open files set to `limit`, as `ulimit -n` would."""
    return ["/bin/sh", "-c", 'ulimit -n "$0" && exec "$@"', str(limit), *argv]


def own_open_files_at_least(count):
    """Raises this process's soft limit on open files to `count`; False when its hard limit
    is lower."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard < count:
        return False
    if soft != resource.RLIM_INFINITY and soft < count:
        resource.setrlimit(resource.RLIMIT_NOFILE, (count, hard))
    return True


def stunnel_configuration(directory, port, certificate, certificates, state_directory):
    """deploy/stunnel/rtserver.conf with the test's port, files and paths. stunnel stays in
    the foreground, so that the test owns its process group (and every server in it), and
    logs at level info, where it notes each server's exit code."""
    text = tls_fronts.deploy_text("stunnel/rtserver.conf")
    text = replaced(text, "setuid = rtserver\n", "")
    text = replaced(text, "setgid = rtserver\n", "")
    text = replaced(text, "pid = /var/lib/rtserver/stunnel.pid\n", "pid =\nforeground = yes\nsyslog = no\n")
    text = replaced(text, "debug = notice\n", "debug = info\n")
    text = replaced(text, "accept = 9215\n", "accept = 127.0.0.1:%d\n" % port)
    text = replaced(text, "/etc/stunnel/rtserver/server.crt", certificate.cert)
    text = replaced(text, "/etc/stunnel/rtserver/server.key", certificate.key)
    text = replaced(text, "/etc/stunnel/rtserver/clients-ca.crt", certificates.ca.cert)
    text = replaced(text, "/usr/share/rtserver/deploy/stunnel/rtserver-session",
                    os.path.join(tls_fronts.DEPLOY_DIR, "stunnel", "rtserver-session"))
    text = replaced(text, "/var/lib/rtserver", state_directory)
    text = replaced(text, "/usr/bin/rtserver", tls_fronts.NOTE_AND_EXEC)
    path = os.path.join(directory, "stunnel-%d.conf" % port)
    with open(path, "w") as f:
        f.write(text)
    return path


class StunnelInExecMode(unittest.TestCase):
    """Two fronts from the deploy file: one with the server's certificate for localhost,
    one with a certificate for another name. Both start their servers through
    note_and_exec.sh, which notes each in one file."""

    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.mkdtemp(prefix="rt-stunnel-")
        cls.certificates = Certificates(os.path.join(cls.directory, "ca"))
        cls.state_directory = os.path.join(cls.directory, "state")
        os.mkdir(cls.state_directory)
        cls.sessions = SessionLog(os.path.join(cls.directory, "sessions.log"))
        cls.fronts = []
        try:
            cls.port = cls._start_front("front", cls.certificates.server)
            cls.elsewhere_port = cls._start_front("front-elsewhere", cls.certificates.elsewhere)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def _start_front(cls, name, certificate, open_files=None):
        port = free_port()
        config = stunnel_configuration(cls.directory, port, certificate, cls.certificates,
                                       cls.state_directory)
        front = Engine(name, with_open_files(open_files or shipped_open_files(),
                                             [tls_fronts.stunnel_program(), config]),
                       cls.directory, env=server_environment(cls.sessions))
        cls.fronts.append((front, port))
        front.wait_listening("127.0.0.1", port)
        return port

    @classmethod
    def tearDownClass(cls):
        problems = []
        for front, port in cls.fronts:
            try:
                front.stop()
            except AssertionError as problem:
                problems.append(str(problem))
            release_port(port)
        shutil.rmtree(cls.directory, ignore_errors=True)
        if problems:
            raise AssertionError("; ".join(problems))

    @property
    def front(self):
        return self.fronts[0][0]

    def new_sessions(self, before):
        return self.sessions.sessions()[before:]

    def expect_ended_with_zero(self, pid):
        wait_until(lambda: exit_code_in_log(self.front, pid, CHILD_ENDED) is not None,
                   "stunnel to note the end of server %d" % pid)
        self.assertEqual(exit_code_in_log(self.front, pid, CHILD_ENDED), 0, self.front.output())

    def run_session(self, results):
        try:
            with TlsTerminal(self.port, self.certificates.ca, self.certificates.client) as terminal:
                expect_demo_setup(self, terminal)
                finish_demo_session(self, terminal)
            results.append(None)
        except BaseException as error:  # reported by the test's thread
            results.append(error)

    def test_each_terminal_with_a_good_certificate_gets_a_server_of_its_own(self):
        before = self.sessions.count()
        results = []
        threads = [threading.Thread(target=self.run_session, args=(results,)) for _ in range(2)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(tls_fronts.TIMEOUT)
        self.assertEqual(results, [None, None])
        started = self.new_sessions(before)
        self.assertEqual(len(started), 2)
        self.assertNotEqual(started[0][0], started[1][0])
        for pid, working_directory in started:
            # rtserver-session put it in the state directory, where "klaidos.log" goes.
            self.assertEqual(working_directory, self.state_directory)
            self.expect_ended_with_zero(pid)
        # The server's notes go to notes.log there, not into the connection.
        self.assertTrue(os.path.exists(os.path.join(self.state_directory, "notes.log")))

    def test_refused_terminals_start_no_server(self):
        certificates = self.certificates
        before = self.sessions.count()
        # A terminal that connects and says nothing, not even a TLS hello, held open
        # throughout: it ties up no server.
        with silent_connection(self.port):
            expect_refusals(self, self.port, self.elsewhere_port, certificates)
            # A good terminal after them still gets its server, and is the only one noted.
            with TlsTerminal(self.port, certificates.ca, certificates.client) as terminal:
                expect_demo_setup(self, terminal)
                finish_demo_session(self, terminal)
            started = self.new_sessions(before)
            self.assertEqual(len(started), 1, started)
        self.expect_ended_with_zero(started[0][0])

    @staticmethod
    def connections_taken(front):
        """The connections `front` has taken so far: (served, turned away as too many)."""
        output = front.output()
        return output.count(ACCEPTED), output.count(TOO_MANY)

    def wait_for_connections(self, front, before, count):
        """Until `front` has taken `count` connections, served or turned away, after it had
        taken `before` (a connections_taken)."""
        def taken():
            now = self.connections_taken(front)
            return now[0] - before[0] + now[1] - before[1] >= count
        wait_until(taken, "stunnel to take %d connections" % count)

    def test_a_thousand_silent_connections_keep_no_good_terminal_out(self):
        if not own_open_files_at_least(SILENT_CONNECTIONS + 100):
            self.skipTest("this process may not open %d files" % SILENT_CONNECTIONS)
        before = self.sessions.count()
        taken = self.connections_taken(self.front)
        silent = []
        try:
            for _ in range(SILENT_CONNECTIONS):
                silent.append(silent_connection(self.port))
            self.wait_for_connections(self.front, taken, SILENT_CONNECTIONS)
            self.assertEqual(self.connections_taken(self.front)[1], taken[1],
                             "stunnel turned silent connections away as too many")
            with TlsTerminal(self.port, self.certificates.ca, self.certificates.client) as terminal:
                expect_demo_setup(self, terminal)
                finish_demo_session(self, terminal)
        finally:
            for connection in silent:
                connection.close()
        started = self.new_sessions(before)
        self.assertEqual(len(started), 1, started)
        self.expect_ended_with_zero(started[0][0])

    def test_a_front_full_of_silent_connections_lets_a_good_terminal_in_once_it_drops_them(self):
        # A front with few open files, so that a few silent connections fill its bound, as
        # many more would fill the shipped one; TIMEOUTbusy is the deploy file's.
        port = self._start_front("front-small", self.certificates.server, SMALL_OPEN_FILES)
        front = self.fronts[-1][0]
        drop_after = float(deploy_setting("stunnel/rtserver.conf", "TIMEOUTbusy"))
        watchdog = 2 * drop_after + tls_fronts.TIMEOUT
        before = self.sessions.count()
        silent = []
        try:
            while TOO_MANY not in front.output():
                self.assertLess(len(silent), SMALL_OPEN_FILES, "stunnel took every connection")
                silent.append(silent_connection(port))
                self.wait_for_connections(front, (0, 0), len(silent))
            # The front is full: the silent ones hold every place and none sends a byte.
            deadline = time.monotonic() + watchdog
            while True:
                how = tls_fronts.refusal(lambda: TlsTerminal(port, self.certificates.ca,
                                                             self.certificates.client))
                if how is None:
                    break
                self.assertLess(time.monotonic(), deadline,
                                "no good terminal got in within %.0f s: %s" % (watchdog, how))
                time.sleep(0.5)
            for connection in silent:
                connection.settimeout(watchdog)
                try:
                    self.assertEqual(connection.recv(1), b"", "the front dropped it")
                except ConnectionResetError:
                    pass
        finally:
            for connection in silent:
                connection.close()
        started = self.new_sessions(before)
        self.assertEqual(len(started), 1, started)

    def test_the_qt_terminal_runs_its_demo_tour_through_tls(self):
        if not tls_fronts.qt_terminal_built():
            self.skipTest("rtterminal is not built")
        before = self.sessions.count()
        code, errors, pictures = run_qt_terminal(self.directory, self.port, self.certificates,
                                                 self.certificates.client)
        self.assertEqual(code, 0, errors)
        self.assertTrue(any(name.endswith(".png") for name in os.listdir(pictures)), errors)
        started = self.new_sessions(before)
        self.assertEqual(len(started), 1)
        self.expect_ended_with_zero(started[0][0])


if __name__ == "__main__":
    tls_fronts.main(["openssl", "stunnel4"])
