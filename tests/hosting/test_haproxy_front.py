"""HAProxy in front of two hosts, from deploy/haproxy/ with the test's port, files and hosts:
TLS with a client certificate from the operator's CA ends at the proxy, and each session
goes on to the host with the fewest sessions. The hosts are 127.0.0.2 and 127.0.0.3, each
running `systemd-socket-activate --accept` as its socket unit would (a server process per
connection, the connection on fd 3), on loopback with a throwaway CA.

    python3 test_haproxy_front.py --bin-dir build/native/bin --deploy-dir deploy
"""

import os
import shutil
import socket
import subprocess
import tempfile
import unittest

import tls_fronts
from tls_fronts import (Certificates, Engine, SessionLog, TIMEOUT, TlsTerminal,
                        exit_code_in_log, expect_demo_setup, finish_demo_session, free_port,
                        expect_refusals, release_port, replaced, run_qt_terminal, silent_connection,
                        wait_until)

CHILD_ENDED = r"Child {pid} died with code (\d+)"
HOSTS = ("127.0.0.2", "127.0.0.3")

# The deploy file's health check: each check is a connection, so under socket activation
# a server process that this test would count as a session, at a moment HAProxy picks
# within the interval. The test's copies go without it; `haproxy -c` checks the deploy
# file with it (test_the_deploy_file_as_shipped_is_valid).
HEALTH_CHECK = "check inter 60s downinter 10s fall 2 rise 1 "


class Address:
    def __init__(self, name, address, port):
        self.name, self.address, self.port = name, address, port


class Host:
    """A host's socket unit: systemd-socket-activate on ADDRESS:PORT starting rtserver
    through note_and_exec.sh for each connection."""

    def __init__(self, directory, name, address, port):
        self.name = name
        self.address = address
        self.port = port
        self.sessions = SessionLog(os.path.join(directory, name + "-sessions.log"))
        argv = ["systemd-socket-activate", "-l", "%s:%d" % (address, port), "--accept",
                "-E", "RT_SESSION_LOG=" + self.sessions.path,
                "-E", "RT_SESSION_PROGRAM=" + tls_fronts.program("rtserver")]
        for variable in tls_fronts.SANITIZER_VARIABLES:
            if variable in os.environ:
                argv += ["-E", "%s=%s" % (variable, os.environ[variable])]
        self.engine = Engine(name, argv + [tls_fronts.NOTE_AND_EXEC], directory)
        self.engine.wait_listening(address, port)

    def exit_code(self, pid):
        return exit_code_in_log(self.engine, pid, CHILD_ENDED)


def with_test_files(text, port, certificate, certificates, hosts):
    """The proxy's configuration with the test's port, files and hosts (each with name,
    address and port) in place of the operator's."""
    text = replaced(text, "bind :9215 ssl crt /etc/haproxy/rtserver/server.pem "
                          "ca-file /etc/haproxy/rtserver/clients-ca.pem",
                    "bind 127.0.0.1:%d ssl crt %s ca-file %s" % (port, certificate.pem,
                                                                 certificates.ca.cert))
    servers = "".join("    server %s %s:%d\n" % (host.name, host.address, host.port)
                      for host in hosts)
    return replaced(text, "    server host1 192.0.2.11:9215\n    server host2 192.0.2.12:9215\n",
                    servers)


def write_configuration(directory, port, text):
    path = os.path.join(directory, "haproxy-%d.cfg" % port)
    with open(path, "w") as f:
        f.write(text)
    return path


def haproxy_configuration(directory, port, certificate, certificates, hosts):
    """deploy/haproxy/rtserver.cfg with the test's port, files and hosts, without the
    health check, in the foreground (the test owns its process), logging to standard
    error, with fewer connections at once than the descriptors a test process may have and
    its statistics on a local socket (PORT.stats)."""
    text = tls_fronts.deploy_text("haproxy/rtserver.cfg")
    for line in ("    chroot /var/lib/haproxy\n", "    user haproxy\n", "    group haproxy\n",
                 "    daemon\n"):
        text = replaced(text, line, "")
    text = replaced(text, "    log /dev/log local0\n", "    log stderr local0 info\n")
    text = replaced(text, "    maxconn 20000\n", "    maxconn 200\n    stats socket %s mode 600\n"
                    % os.path.join(directory, "%d.stats" % port))
    text = replaced(text, "default-server " + HEALTH_CHECK, "default-server ")
    return write_configuration(directory, port,
                               with_test_files(text, port, certificate, certificates, hosts))


class HaproxyInFrontOfTwoHosts(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.mkdtemp(prefix="rt-haproxy-")
        cls.certificates = Certificates(os.path.join(cls.directory, "ca"))
        cls.engines = []
        cls.ports = []
        try:
            host_port = cls._port()
            cls.hosts = [Host(cls.directory, "host%d" % (n + 1), address, host_port)
                         for n, address in enumerate(HOSTS)]
            cls.engines += [host.engine for host in cls.hosts]
            cls.port = cls._start_proxy("proxy", cls.certificates.server)
            cls.stats_socket = os.path.join(cls.directory, "%d.stats" % cls.port)
            cls.elsewhere_port = cls._start_proxy("proxy-elsewhere", cls.certificates.elsewhere)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def _port(cls):
        port = free_port()
        cls.ports.append(port)
        return port

    @classmethod
    def _start_proxy(cls, name, certificate):
        port = cls._port()
        config = haproxy_configuration(cls.directory, port, certificate, cls.certificates,
                                       cls.hosts)
        proxy = Engine(name, ["haproxy", "-db", "-f", config], cls.directory)
        cls.engines.append(proxy)
        proxy.wait_listening("127.0.0.1", port)
        return port

    @classmethod
    def tearDownClass(cls):
        try:
            problems = []
            for engine in reversed(cls.engines):
                try:
                    engine.stop()
                except AssertionError as problem:
                    problems.append(str(problem))
            if problems:
                raise AssertionError("; ".join(problems))
        finally:
            for port in cls.ports:
                release_port(port)
            shutil.rmtree(cls.directory, ignore_errors=True)

    def counts(self):
        return [host.sessions.count() for host in self.hosts]

    def open_session(self):
        """A terminal with a good certificate, once its server has sent the setup; the
        host that serves it."""
        before = self.counts()
        terminal = TlsTerminal(self.port, self.certificates.ca, self.certificates.client)
        self.addCleanup(terminal.close)
        expect_demo_setup(self, terminal)
        grown = [host for host, now, then in zip(self.hosts, self.counts(), before) if now > then]
        self.assertEqual(len(grown), 1, "one server process per session")
        return terminal, grown[0]

    def end_session(self, terminal):
        finish_demo_session(self, terminal)
        terminal.close()

    def expect_all_ended_with_zero(self, hosts=None):
        for host in hosts or self.hosts:
            for pid, _ in host.sessions.sessions():
                wait_until(lambda: host.exit_code(pid) is not None,
                           "%s to note the end of server %d" % (host.name, pid))
                self.assertEqual(host.exit_code(pid), 0, host.engine.output())

    def test_sessions_go_to_the_host_with_the_fewest(self):
        before = self.counts()
        # Four at once: two each.
        opened = [self.open_session() for _ in range(4)]
        self.assertEqual([sum(1 for _, host in opened if host is each) for each in self.hosts],
                         [2, 2])
        # The first host's two end: the next two sessions both go to it (none and then one
        # open there against two on the other; round robin would send one of them there).
        first = self.hosts[0]
        for terminal, host in opened:
            if host is first:
                self.end_session(terminal)
        self.expect_all_ended_with_zero([first])
        wait_until(lambda: self.proxy_sessions(first) == 0, "the proxy to see them end")
        later = [self.open_session() for _ in range(2)]
        self.assertEqual([host.name for _, host in later], [first.name, first.name])
        still_open = [terminal for terminal, host in opened if host is not first]
        for terminal in still_open + [terminal for terminal, _ in later]:
            self.end_session(terminal)
        self.assertEqual([now - then for now, then in zip(self.counts(), before)], [4, 2])
        self.expect_all_ended_with_zero()

    def proxy_sessions(self, host):
        """The sessions the proxy holds open to `host` now (its statistics: scur)."""
        with socket.socket(socket.AF_UNIX) as admin:
            admin.settimeout(TIMEOUT)
            admin.connect(self.stats_socket)
            admin.sendall(b"show stat\n")
            answer = b""
            while True:
                chunk = admin.recv(65536)
                if not chunk:
                    break
                answer += chunk
        lines = answer.decode().splitlines()
        names = lines[0].lstrip("# ").split(",")
        for line in lines[1:]:
            row = dict(zip(names, line.split(",")))
            if row.get("pxname") == "rtserver_hosts" and row.get("svname") == host.name:
                return int(row["scur"])
        raise AssertionError("the proxy's statistics name no %s:\n%s" % (host.name, answer))

    def test_refused_terminals_start_no_server(self):
        certificates = self.certificates
        before = self.counts()
        # A terminal that connects and says nothing, held open throughout: no host hears of it.
        with silent_connection(self.port):
            expect_refusals(self, self.port, self.elsewhere_port, certificates)
            terminal, _ = self.open_session()
            finish_demo_session(self, terminal)
            self.assertEqual(sum(self.counts()) - sum(before), 1)
        self.expect_all_ended_with_zero()

    def test_a_host_that_is_down_is_passed_over(self):
        # A third host, on an address where nothing listens: a session that meets it goes
        # on to a host that is up (retries, redispatch), and its terminal does not notice.
        down = Address("down", "127.0.0.4", self.hosts[0].port)
        port = self._port()
        config = haproxy_configuration(self.directory, port, self.certificates.server,
                                       self.certificates, [down] + self.hosts)
        proxy = Engine("proxy-with-a-host-down", ["haproxy", "-db", "-f", config], self.directory)
        self.addCleanup(proxy.stop)
        proxy.wait_listening("127.0.0.1", port)
        before = sum(self.counts())
        for _ in range(3):
            with TlsTerminal(port, self.certificates.ca, self.certificates.client) as terminal:
                expect_demo_setup(self, terminal)
                finish_demo_session(self, terminal)
        self.assertEqual(sum(self.counts()) - before, 3)
        # The proxy's log line of a session sent on to another host counts "+1" redispatch.
        self.assertRegex(proxy.output(), r"rtserver_hosts/host\d .* \d+/\d+/\d+/\d+/\+1 ")
        self.expect_all_ended_with_zero()

    def test_the_qt_terminal_runs_its_demo_tour_through_the_proxy(self):
        if not tls_fronts.qt_terminal_built():
            self.skipTest("rtterminal is not built")
        before = sum(self.counts())
        code, errors, pictures = run_qt_terminal(self.directory, self.port, self.certificates,
                                                 self.certificates.client)
        self.assertEqual(code, 0, errors)
        self.assertTrue(any(name.endswith(".png") for name in os.listdir(pictures)), errors)
        self.assertEqual(sum(self.counts()) - before, 1)
        self.expect_all_ended_with_zero()

    def test_the_deploy_file_as_shipped_is_valid(self):
        # As an operator installs it, health check and all: only the files and hosts are
        # the test's.
        port = self._port()
        text = with_test_files(tls_fronts.deploy_text("haproxy/rtserver.cfg"), port,
                               self.certificates.server, self.certificates, self.hosts)
        config = write_configuration(self.directory, port, text)
        done = subprocess.run(["haproxy", "-c", "-f", config], capture_output=True, timeout=TIMEOUT)
        output = (done.stdout + done.stderr).decode(errors="replace")
        self.assertEqual(done.returncode, 0, output)
        self.assertNotIn("WARNING", output)


if __name__ == "__main__":
    tls_fronts.main(["openssl", "haproxy", "systemd-socket-activate"])
