"""The error-report mailer against a real SMTP server on loopback (aiosmtpd).

rtmailprobe mails a report file along the configured route (ZELM32_* settings) to the port
given, and writes the mailer's result to a file; the server keeps what it received.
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

import shutil
import tempfile
import unittest

import rtterminal as rt

MAILBOX = "klaidos@example.test"

# A report as the error handler writes it: windows-1257 text, CR LF lines, an empty last
# line, and lines that begin with full stops, which travel doubled.
REPORT = (
    b"2007.03.05 09:07:02\r\n"
    b"\r\n"
    b"Klaida: ZELM/EG_ARG(1)   1\r\n"
    b"Apra\xf0ymas: \xc0\xe8i\xfb \xd0\xfe\xe6 \xe0\xe8\xe6\xeb\xf0\xf8\xfb\xfe\r\n"
    b".one full stop\r\n"
    b".\r\n"
    b"..two full stops\r\n"
    + b"".join(b"    %d: line of the stack\r\n" % i for i in range(200))
    + b"\r\n"
)

EXPECTED_CONTENT = (
    b"From: Klaidos <" + MAILBOX.encode() + b">\r\n"
    b"To: Klaidos <" + MAILBOX.encode() + b">\r\n"
    b"Subject: KLAIDOS\r\n"
    b"Content-Type: text/plain; charset=windows-1257\r\n"
    b"\r\n" + REPORT + b"\r\n"
)


class Mailbox:
    """An aiosmtpd handler that keeps every mail; refuses recipients when told to."""

    def __init__(self, refuse_recipients=False):
        self.refuse_recipients = refuse_recipients
        self.mails = []

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.refuse_recipients:
            return "550 5.7.1 Relaying denied"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.mails.append((session.host_name, envelope.mail_from, list(envelope.rcpt_tos),
                           envelope.original_content))
        return "250 Message accepted"


class MailerAgainstARealServer(unittest.TestCase):
    def setUp(self):
        os.environ["ZELM32_SMTP_SERVER"] = "127.0.0.1"
        os.environ["ZELM32_ERROR_MAILBOX"] = MAILBOX
        os.environ["ZELM32_SMTP_TIMEOUT"] = "20"
        self.cwd = tempfile.mkdtemp(prefix="rt-mail-")
        self.addCleanup(shutil.rmtree, self.cwd, True)
        with open(os.path.join(self.cwd, "report.txt"), "wb") as f:
            f.write(REPORT)

    def mail(self, mailbox):
        """Runs the probe against a server on a free port: (exit code, the mailer's result).
        The probe's standard error is kept in self.notes."""
        port = rt.free_port()
        controller = Controller(mailbox, hostname="127.0.0.1", port=port)
        controller.start()
        try:
            args = [str(port), "report.txt", "result.txt"]
            with rt.Server("rtmailprobe", args=args, cwd=self.cwd) as probe:
                code = probe.wait(60)
                self.notes = probe.output()
                return code, probe.file("result.txt")
        finally:
            controller.stop()
            rt.release_port(port)

    def test_the_stored_mail_is_the_report_with_its_headers(self):
        mailbox = Mailbox()
        code, result = self.mail(mailbox)
        self.assertEqual((code, result), (0, b""))
        self.assertEqual(len(mailbox.mails), 1)
        helo, sender, recipients, content = mailbox.mails[0]
        self.assertEqual(helo, "errorapi")
        self.assertEqual(sender, MAILBOX)
        self.assertEqual(recipients, [MAILBOX])
        self.assertEqual(content, EXPECTED_CONTENT)

    def test_a_mailbox_setting_with_line_ends_adds_no_command_or_header(self):
        # Each would have the server read a second RCPT TO (or a header) of its own.
        for mailbox_setting in ["evil@example.test>\r\nRCPT TO:<other@example.test",
                                "evil@example.test\nRCPT TO:<other@example.test>",
                                "evil@example.test\rBcc: other@example.test"]:
            with self.subTest(mailbox_setting=mailbox_setting):
                os.environ["ZELM32_ERROR_MAILBOX"] = mailbox_setting
                mailbox = Mailbox()
                code, result = self.mail(mailbox)
                self.assertEqual((code, result), (0, b""))
                self.assertEqual(len(mailbox.mails), 1)
                _, sender, recipients, content = mailbox.mails[0]
                self.assertEqual(sender, "klaidos@localhost", "the default, as when unset")
                self.assertEqual(recipients, ["klaidos@localhost"])
                default = b"klaidos@localhost"
                self.assertEqual(content, EXPECTED_CONTENT.replace(MAILBOX.encode(), default))
                self.assertIn(b"settings: error mailbox ZELM32_ERROR_MAILBOX=", self.notes)
                self.assertIn(b"refused: a mailbox holds no ", self.notes)

    def test_a_refused_recipient_is_the_result_and_nothing_is_stored(self):
        mailbox = Mailbox(refuse_recipients=True)
        code, result = self.mail(mailbox)
        self.assertEqual((code, result), (1, b"550 5.7.1 Relaying denied\r\n"))
        self.assertEqual(mailbox.mails, [])


if __name__ == "__main__":
    rt.main()
