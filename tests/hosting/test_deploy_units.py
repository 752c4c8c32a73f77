"""The systemd units of deploy/systemd/, checked offline as systemd would load them (systemd
need not be the first process here): `systemd-analyze verify` finds nothing to say about
the socket unit and the template it starts, and the web gateway's service, and the
services' exposure stays low.

The units name the programs where the .deb installs them; the copies checked here name
the built ones instead, since verify also checks that the program exists (tools/check-kit.sh
checks that the .deb holds what the units name).

    python3 test_deploy_units.py --bin-dir build/native/bin --deploy-dir deploy
"""

import os
import shutil
import subprocess
import tempfile
import unittest

import tls_fronts
from tls_fronts import TIMEOUT, replaced

UNITS = ("rtserver.socket", "rtserver@.service", "rtweb.service")
# What each unit runs where the .deb installs it, and the built program it names here.
INSTALLED_PROGRAMS = {"rtserver@.service": ("ExecStart=/usr/bin/rtserver\n", "rtserver"),
                      "rtweb.service": ("ExecStart=/usr/bin/rtweb ", "rtweb")}
# systemd-analyze's exposure score times ten (0 safest, 100 unprotected); "OK" is below 50.
EXPOSURE_THRESHOLD = 30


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

    def analyze(self, *args):
        done = subprocess.run(["systemd-analyze", *args], cwd=self.directory,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
        return done.returncode, (done.stdout + done.stderr).decode(errors="replace")

    def test_verify_has_nothing_to_say(self):
        # verify ends with 0 even for a key it ignores, so its output has to be empty too;
        # that it names such a key is checked first, on a broken copy. The socket loads the
        # template it starts; the template alone is checked as an instance (its program).
        broken = os.path.join(self.directory, "broken")
        os.mkdir(broken)
        for unit in UNITS:
            shutil.copy(os.path.join(self.directory, unit), broken)
        with open(os.path.join(broken, "rtserver@.service"), "a") as f:
            f.write("NoSuchKey=1\n")
        _, output = self.analyze("verify", "broken/rtserver.socket")
        self.assertIn("NoSuchKey", output)

        code, output = self.analyze("verify", *("./" + unit for unit in UNITS))
        self.assertEqual(code, 0, output)
        self.assertEqual(output, "")

    def test_the_services_keep_their_exposure_low(self):
        for unit in ("rtserver@.service", "rtweb.service"):
            with self.subTest(unit=unit):
                code, output = self.analyze("security", "--offline=yes",
                                            "--threshold=%d" % EXPOSURE_THRESHOLD, "./" + unit)
                self.assertEqual(code, 0, output)


if __name__ == "__main__":
    tls_fronts.main(["systemd-analyze"])
