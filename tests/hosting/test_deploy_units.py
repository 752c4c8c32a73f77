"""The systemd units of deploy/systemd/, checked offline as systemd would load them (systemd
need not be the first process here): `systemd-analyze verify` finds nothing to say about
the socket unit with its drop-in for the web gateway, the template it starts, the service
that has it listen again after a burst of connections, and the web gateway's service; the
services' exposure stays low; the drop-in keeps the socket on loopback and the socket's
rate bound and the service that lifts it agree; stunnel's drop-in loads onto Debian's
stunnel@.service.

The units name the programs where the .deb installs them; the copies checked here name
the built ones instead, since verify also checks that the program exists (tools/check-kit.sh
checks that the .deb holds what the units name).

    python3 test_deploy_units.py --bin-dir build/native/bin --deploy-dir deploy
"""

import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

import tls_fronts
from tls_fronts import TIMEOUT, replaced

UNITS = ("rtserver.socket", "rtserver@.service", "rtserver-resume.service", "rtweb.service")
LOOPBACK_DROP_IN = os.path.join("rtserver.socket.d", "loopback.conf")
STUNNEL_DROP_IN = os.path.join("stunnel@rtserver.service.d", "limits.conf")
# The unit that Debian's stunnel4 package installs, which the stunnel drop-in extends.
STUNNEL_UNIT = "/lib/systemd/system/stunnel@.service"
# What each unit runs where the .deb installs it, and the built program it names here.
INSTALLED_PROGRAMS = {"rtserver@.service": ("ExecStart=/usr/bin/rtserver\n", "rtserver"),
                      "rtweb.service": ("ExecStart=/usr/bin/rtweb ", "rtweb")}
# systemd-analyze's exposure score times ten (0 safest, 100 unprotected); "OK" is below 50.
EXPOSURE_THRESHOLD = 30
LOOPBACK_ADDRESSES = re.compile(r"^(127\.\d+\.\d+\.\d+|\[::1\]):\d+$")
SECONDS = {"ms": 0.001, "s": 1, "sec": 1, "min": 60}


def settings(text, key):
    """The values a unit file's lines give `key`, in order (an empty one resets the list
    in systemd); comments skipped."""
    return [line.split("=", 1)[1].strip() for line in text.splitlines()
            if not line.lstrip().startswith(("#", ";")) and line.split("=", 1)[0].strip() == key]


def setting(text, key):
    values = settings(text, key)
    if len(values) != 1:
        raise AssertionError("%s is set %d times" % (key, len(values)))
    return values[0]


def seconds(timespan):
    """A systemd time span of one unit ("10s", "500ms", "2min") in seconds."""
    match = re.fullmatch(r"(\d+(?:\.\d+)?)\s*(ms|s|sec|min)?", timespan)
    if match is None:
        raise AssertionError("not a time span this test reads: %r" % timespan)
    return float(match.group(1)) * SECONDS[match.group(2) or "s"]


class DeployUnits(unittest.TestCase):

    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="rt-units-")
        self.addCleanup(shutil.rmtree, self.directory, ignore_errors=True)
        for unit in UNITS:
            text = tls_fronts.deploy_text(os.path.join("systemd", unit))
            if unit in INSTALLED_PROGRAMS:
                installed, name = INSTALLED_PROGRAMS[unit]
                text = replaced(text, installed,
                                installed.replace("/usr/bin/" + name, tls_fronts.program(name)))
            with open(os.path.join(self.directory, unit), "w") as f:
                f.write(text)
        os.mkdir(os.path.join(self.directory, "rtserver.socket.d"))
        shutil.copy(os.path.join(tls_fronts.DEPLOY_DIR, "systemd", LOOPBACK_DROP_IN),
                    os.path.join(self.directory, LOOPBACK_DROP_IN))

    def unit(self, name):
        with open(os.path.join(self.directory, name)) as f:
            return f.read()

    def analyze(self, *args):
        done = subprocess.run(["systemd-analyze", *args], cwd=self.directory,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
        return done.returncode, (done.stdout + done.stderr).decode(errors="replace")

    def test_verify_has_nothing_to_say(self):
        # verify ends with 0 even for a key it ignores, so its output has to be empty too;
        # that it names such a key is checked first, on a broken copy: in the template, which
        # the socket loads, and in the socket's drop-in, which verify reads beside the unit.
        broken = os.path.join(self.directory, "broken")
        shutil.copytree(self.directory, broken, ignore=shutil.ignore_patterns("broken"))
        for name, key in (("rtserver@.service", "NoSuchKey"), (LOOPBACK_DROP_IN, "NoDropInKey")):
            with open(os.path.join(broken, name), "a") as f:
                f.write("%s=1\n" % key)
        _, output = self.analyze("verify", "broken/rtserver.socket")
        self.assertIn("NoSuchKey", output)
        self.assertIn("NoDropInKey", output)

        code, output = self.analyze("verify", *("./" + unit for unit in UNITS))
        self.assertEqual(code, 0, output)
        self.assertEqual(output, "")

    def test_behind_the_gateway_the_socket_listens_on_loopback_alone(self):
        socket_unit, drop_in = self.unit("rtserver.socket"), self.unit(LOOPBACK_DROP_IN)
        listens = settings(drop_in, "ListenStream")
        # Without the empty value first, the unit's own address stays and is added to.
        self.assertEqual(listens[:1], [""], "the drop-in resets ListenStream= first")
        self.assertTrue(listens[1:], "the drop-in listens somewhere")
        for address in listens[1:]:
            self.assertRegex(address, LOOPBACK_ADDRESSES)
        # The gateway reaches the socket where the drop-in has it listen, and may hold as
        # many sessions from there as the socket takes in all.
        gateway = shlex.split(setting(self.unit("rtweb.service"), "ExecStart"))
        self.assertIn(gateway[gateway.index("--server") + 1], listens[1:])
        self.assertEqual(setting(drop_in, "MaxConnectionsPerSource"),
                         setting(socket_unit, "MaxConnections"))

    def test_the_socket_has_a_rate_bound_that_lifts_itself(self):
        socket_unit, resume = self.unit("rtserver.socket"), self.unit("rtserver-resume.service")
        interval = seconds(setting(socket_unit, "TriggerLimitIntervalSec"))
        self.assertGreater(interval, 0, "0 turns the bound off")
        self.assertGreater(int(setting(socket_unit, "TriggerLimitBurst")), 0)
        self.assertEqual(setting(socket_unit, "OnFailure"), "rtserver-resume.service")
        # The socket's own start limit would leave it failed after a few bursts.
        self.assertEqual(setting(socket_unit, "StartLimitIntervalSec"), "0")
        # Started before the interval is over, it would fail again at its first connection.
        pauses = [shlex.split(command)[1] for command in settings(resume, "ExecStart")
                  if shlex.split(command)[0] == "/bin/sleep"]
        self.assertEqual([seconds(pause) for pause in pauses], [interval])

    def test_the_resume_lifts_a_trigger_limit_alone(self):
        # ExecCondition= run as systemd would, with a systemctl that reports the socket's
        # result: it lets the resume go on (0) only after the trigger limit.
        condition = shlex.split(setting(self.unit("rtserver-resume.service"), "ExecCondition"))
        fake = os.path.join(self.directory, "bin")
        os.mkdir(fake)
        with open(os.path.join(fake, "systemctl"), "w") as f:
            f.write('#!/bin/sh\n[ "$*" = "show --property=Result --value rtserver.socket" ] '
                    '|| exit 2\necho "$SOCKET_RESULT"\n')
        os.chmod(os.path.join(fake, "systemctl"), 0o755)
        for result, goes_on in (("trigger-limit-hit", True), ("resources", False),
                                ("success", False), ("exit-code", False)):
            with self.subTest(result=result):
                env = dict(os.environ, PATH=fake + os.pathsep + os.environ["PATH"],
                           SOCKET_RESULT=result)
                done = subprocess.run(condition, env=env, stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=TIMEOUT)
                self.assertEqual(done.returncode == 0, goes_on, done.stderr)
                # 255 and signals fail the unit instead of skipping it.
                self.assertLess(done.returncode, 255, done.stderr)

    def test_the_stunnel_drop_in_loads_onto_debians_unit(self):
        if not os.path.exists(STUNNEL_UNIT):
            self.skipTest("%s is not installed" % STUNNEL_UNIT)
        stunnel = os.path.join(self.directory, "stunnel")
        os.makedirs(os.path.join(stunnel, os.path.dirname(STUNNEL_DROP_IN)))
        shutil.copy(STUNNEL_UNIT, stunnel)
        drop_in = os.path.join(stunnel, STUNNEL_DROP_IN)
        shutil.copy(os.path.join(tls_fronts.DEPLOY_DIR, "stunnel", STUNNEL_DROP_IN), drop_in)
        code, output = self.analyze("verify", "stunnel/stunnel@rtserver.service")
        self.assertEqual(code, 0, output)
        self.assertEqual(output, "")
        # The drop-in is read: a key it does not know is named.
        with open(drop_in, "a") as f:
            f.write("NoSuchLimit=1\n")
        _, output = self.analyze("verify", "stunnel/stunnel@rtserver.service")
        self.assertIn("NoSuchLimit", output)

    def test_the_services_keep_their_exposure_low(self):
        for unit in ("rtserver@.service", "rtweb.service"):
            with self.subTest(unit=unit):
                code, output = self.analyze("security", "--offline=yes",
                                            "--threshold=%d" % EXPOSURE_THRESHOLD, "./" + unit)
                self.assertEqual(code, 0, output)


if __name__ == "__main__":
    tls_fronts.main(["systemd-analyze"])
