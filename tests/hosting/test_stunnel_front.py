"""stunnel in exec mode in front of rtserver, from deploy/stunnel/ with the test's paths: TLS
with a client certificate from the operator's CA, a server process per connection started
only once the handshake has passed, on loopback with a throwaway CA.

    python3 test_stunnel_front.py --bin-dir build/native/bin --deploy-dir deploy
"""

import os
import shutil
import tempfile
import threading
import unittest

import tls_fronts
from tls_fronts import (Certificates, Engine, SessionLog, TlsTerminal, exit_code_in_log,
                        expect_demo_setup, finish_demo_session, free_port, expect_refusals,
                        release_port, replaced, run_qt_terminal, server_environment,
                        silent_connection, wait_until)

CHILD_ENDED = r"Child process {pid} (?:finished with code|terminated on signal) (\d+)"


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
    def _start_front(cls, name, certificate):
        port = free_port()
        config = stunnel_configuration(cls.directory, port, certificate, cls.certificates,
                                       cls.state_directory)
        front = Engine(name, [tls_fronts.stunnel_program(), config], cls.directory,
                       env=server_environment(cls.sessions))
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
