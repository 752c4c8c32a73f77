"""Runs a command beside a real SMTP server on 127.0.0.1:25 (aiosmtpd) that keeps every mail:

    with-mail-server.py MAIL_DIR COMMAND...

The error window's mailer always connects to port 25, so the server takes that port. Another
run of the tests (another build folder) may hold it for a while: this waits for it up to
PORT_WAIT seconds (any other failure to serve it ends the wait), then fails with the reason
(exit status 1) rather than let the command run without it.
Each mail's content as received (after the SMTP dot-unstuffing) is written to
MAIL_DIR/mail-N.eml, N counting from 1, before the server accepts it. The command runs with
RT_TEST_MAIL_DIR set to MAIL_DIR as Wine's programs see it (drive Z: is the Unix root);
the exit status is the command's.
"""

import os
import sys

try:
    from aiosmtpd.controller import Controller
except ImportError:
    # Debian's python3-aiosmtpd serves the system's Python; CMake may have found another.
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

import errno
import glob
import subprocess
import time

HOST = "127.0.0.1"
SMTP_PORT = 25
PORT_WAIT = 120.0 * float(os.environ.get("RT_TEST_TIMEOUT_SCALE") or 1)


def start_smtp(handler, wait):
    """A started Controller on HOST:SMTP_PORT; retries while the port is taken, raises the
    last OSError after `wait` seconds."""
    deadline = time.monotonic() + wait
    while True:
        controller = Controller(handler, hostname=HOST, port=SMTP_PORT)
        try:
            controller.start()
            return controller
        except OSError as e:
            if e.errno != errno.EADDRINUSE or time.monotonic() > deadline:
                raise
            time.sleep(0.5)


class MailDirectory:
    """An aiosmtpd handler that writes each mail's content to a file of its own."""

    def __init__(self, directory):
        self.directory = directory
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        path = os.path.join(self.directory, "mail-%d.eml" % self.count)
        with open(path, "wb") as f:
            f.write(envelope.original_content)
        return "250 Message accepted"


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: with-mail-server.py MAIL_DIR COMMAND...")
    directory = os.path.abspath(sys.argv[1])
    command = sys.argv[2:]
    os.makedirs(directory, exist_ok=True)
    for old in glob.glob(os.path.join(directory, "mail-*.eml")):
        os.remove(old)

    try:
        controller = start_smtp(MailDirectory(directory), PORT_WAIT)
    except OSError as e:
        print("with-mail-server: cannot serve SMTP on %s:%d (the tests need that port, and "
              "root to bind it): %s" % (HOST, SMTP_PORT, e), file=sys.stderr)
        return 1
    print("with-mail-server: SMTP on %s:%d, mails in %s" % (HOST, SMTP_PORT, directory),
          flush=True)
    env = dict(os.environ, RT_TEST_MAIL_DIR="Z:" + directory.replace("/", "\\"))
    try:
        return subprocess.run(command, env=env).returncode
    finally:
        controller.stop()


if __name__ == "__main__":
    sys.exit(main())
