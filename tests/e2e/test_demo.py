"""End-to-end tests of the demo application (rtserver): a scripted terminal drives the whole
demo over loopback, natively or under Wine, and checks what the server sends byte for byte.

    python3 test_demo.py --bin-dir build/native/bin [--launcher wine]
"""

import struct
import time
import unittest

from rtterminal import NIL, Server, Terminal, frame, main

AWAIT = 1
TARGET = 1 << 2            # element 2 is an object
TARGET_AND_CHILD = TARGET | 1 << 3
PARENT = 1 << 3            # element 3 (the parent of a new window) is an object

INFO = 64
YES_NO = 36
YES, NO = 6, 7

MENU = [["File", [["Create MDI Child", "mdichild"], ["Test layout", "layout"],
                  ["MessageBox", "msgbox"], ["Widgets", "widgets"], NIL, ["Exit", "exit"]]],
        ["Help", [["About", "about"]]]]

SETUP = [
    (0, ["$RtcFrameWindow", 1, "Remote terminal demo application", NIL, NIL, NIL, NIL]),
    (TARGET, ["RegisterEvent", 1, "close"]),
    (TARGET, ["RegisterEvent", 1, "command"]),
    (TARGET, ["RegisterEvent", 1, "lclick"]),
    (TARGET, ["SetMenu", 1, MENU]),
    (PARENT, ["$RtcMDIClientWindow", 2, 1]),
    (TARGET_AND_CHILD, ["Add", 1, 2, True, NIL, NIL]),
    (TARGET, ["Show", 1, True]),
    (AWAIT, ["#RtcMain"]),
]

FIXED = [("I am button, expand=F", False), ("expand=F", False), ("expand=F", False),
         ("One more long button, expand=F", False)]
EXPANDING = [("I am button, expand=F", False), ("expand=F", False), ("expand=T", True),
             ("One more long button, expand=T", True)]
SECTIONS = [("HLayout() Homogeneous=F", False, FIXED), ("HLayout() Homogeneous=T", True, FIXED),
            ("HLayout() Homogeneous=F", False, EXPANDING), ("HLayout() Homogeneous=T", True, EXPANDING)]


def added(container, child, second=NIL):
    return (TARGET_AND_CHILD, ["Add", container, child, second, NIL, NIL])


def mdi_child_frames(first, title):
    child, row, ok, cancel, edit = range(first, first + 5)
    return [
        (PARENT, ["$RtcMDIChildWindow", child, 2, title]),
        (0, ["$RtcHLayout", row, True, NIL]), added(child, row),
        (0, ["$RtcButton", ok, "OK"]), added(row, ok),
        (0, ["$RtcButton", cancel, "Cancel"]), added(row, cancel),
        (0, ["$RtcEdit", edit, "name", "Hello", 20]), added(row, edit, True),
        (TARGET, ["Show", child, True]),
    ]


def layout_test_frames(first):
    dialog, column = first, first + 1
    frames = [
        (PARENT, ["$RtcDialog", dialog, 1, "Layout test"]),
        (TARGET, ["RegisterEvent", dialog, "close"]),
        (0, ["$RtcVLayout", column, NIL, NIL]), added(dialog, column),
    ]
    tid = column
    for label_text, homogeneous, buttons in SECTIONS:
        label, row = tid + 1, tid + 2
        tid += 2
        frames += [(0, ["$RtcLabel", label, label_text]), added(column, label),
                   (0, ["$RtcHLayout", row, homogeneous, NIL]), added(column, row)]
        for caption, expand in buttons:
            tid += 1
            frames += [(0, ["$RtcButton", tid, caption]), added(row, tid, True if expand else NIL)]
    frames.append((TARGET, ["Show", dialog, True]))
    return frames


def widgets_test_frames(first):
    dialog, form, name, family, row, ok, cancel = range(first, first + 7)
    return [
        (PARENT, ["$RtcDialog", dialog, 1, "Widgets test"]),
        (0, ["$RtcEditLayout", form, NIL, NIL]), added(dialog, form),
        (0, ["$RtcEdit", name, "name", "Arvid", 30]), added(form, name, "Name"),
        (0, ["$RtcEdit", family, "fname", "Tammel", 30]), added(form, family, "Family name"),
        (0, ["$RtcHLayout", row, True, NIL]), added(form, row),
        (0, ["$RtcButton", ok, "OK"]), added(row, ok),
        (0, ["$RtcButton", cancel, "Cancel"]), added(row, cancel),
        (TARGET, ["Show", dialog, True]),
        (AWAIT | TARGET, ["Execute", dialog]),
    ]


class DemoTestCase(unittest.TestCase):
    """Each test runs one server and one terminal; the server must end with exit code 0."""

    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.close)
        self.terminal = Terminal(self.server.port)
        self.addCleanup(self.terminal.close)

    # --- the terminal's side ---

    def receive(self, count=1):
        return [self.terminal.receive() for _ in range(count)]

    def expect(self, flags, message):
        self.assertEqual(self.terminal.receive(), (flags, message))

    def expect_reply(self, value):
        self.expect(0, ["return", value])

    def answer_box(self, text, caption, style, answer):
        self.expect(AWAIT | TARGET, ["MessageBox", 1, text, caption, style])
        self.terminal.reply(answer)

    def command(self, name):
        self.terminal.event("command", 1, name)

    def skip_setup(self):
        for _ in SETUP:
            self.terminal.receive()

    def end_main_loop(self):
        """Answers "#RtcMain": the server disconnects and ends with exit code 0."""
        self.terminal.reply(NIL)
        self.assertTrue(self.terminal.closed_by_server())
        self.assertEqual(self.server.wait(), 0)


class FrameAndClose(DemoTestCase):

    def test_setup_frames_byte_for_byte_then_close_no_keeps_and_yes_ends(self):
        received = []
        for flags, message in SETUP:
            got_flags, body = self.terminal.receive_raw()
            received.append(struct.pack("<II", len(body) + 4, got_flags) + body)
            self.assertEqual(received[-1], frame(message, flags), message[0])
        # Two frames pinned to their literal bytes, independent of the harness's encoder.
        show = b"A           3C           4ShowN           1LT"
        self.assertEqual(received[7], struct.pack("<II", 4 + len(show), TARGET) + show)
        main_loop = b"A           1C           8#RtcMain"
        self.assertEqual(received[8], struct.pack("<II", 4 + len(main_loop), AWAIT) + main_loop)

        self.terminal.event("close", 1)
        self.answer_box("Do you want to exit?", "Question", YES_NO, NO)
        self.expect_reply(False)
        self.terminal.event("lclick", 1)  # still running
        self.answer_box("You've pressed mouse button", "Message", INFO, 1)
        self.expect_reply(NIL)
        self.terminal.event("close", 1)
        self.answer_box("Do you want to exit?", "Question", YES_NO, YES)
        self.expect_reply(True)
        self.end_main_loop()


class MessageBoxes(DemoTestCase):

    def test_click_about_menu_commands_and_exit(self):
        self.skip_setup()
        self.terminal.event("lclick", 1)
        self.answer_box("You've pressed mouse button", "Message", INFO, 1)
        self.expect_reply(NIL)

        self.command("about")
        flags, box = self.terminal.receive()
        self.assertEqual(flags, AWAIT | TARGET)
        self.assertEqual(box[:2], ["MessageBox", 1])
        self.assertEqual(box[3:], ["Remote terminal", INFO])
        lines = box[2].split("\n")
        self.assertEqual(len(lines), 2)
        self.assertEqual(lines[0], "This is Remote terminal demo application")
        self.assertRegex(lines[1], r"\b(19|20)\d\d\b")
        self.terminal.reply(1)
        self.expect_reply(NIL)

        for name in ["msgbox", "no such command"]:
            self.command(name)
            self.answer_box("Menu command: " + name, "Message", INFO, 1)
            self.expect_reply(NIL)

        self.command("exit")
        self.expect(TARGET, ["Destroy", 1])
        self.expect_reply(NIL)
        self.end_main_loop()


class TestWindows(DemoTestCase):

    def open_mdi_child(self, first):
        before = time.time()
        self.command("mdichild")
        frames = self.receive(10)
        after = time.time()
        title = frames[0][1][3]
        self.assertEqual(frames, mdi_child_frames(first, title))
        # The server's local time, read between sending the command and the last frame. Its
        # clock may lag ours by a few milliseconds (time() reads the coarse clock), so the
        # second before ours counts too.
        moments = {time.strftime("MDI child %H:%M:%S", time.localtime(t))
                   for t in range(int(before) - 1, int(after) + 1)}
        self.assertIn(title, moments)
        self.expect_reply(NIL)

    def test_mdi_child_layout_and_widgets_with_nested_commands(self):
        self.skip_setup()
        self.open_mdi_child(3)                                    # TIDs 3-7

        self.command("layout")
        self.assertEqual(self.receive(53), layout_test_frames(8))  # 26 objects: 8-33
        self.expect_reply(NIL)

        self.command("widgets")
        self.assertEqual(self.receive(15), widgets_test_frames(34))  # 34-40
        # While the dialog runs, a click and a further window are answered first.
        self.terminal.event("lclick", 1)
        self.answer_box("You've pressed mouse button", "Message", INFO, 1)
        self.expect_reply(NIL)
        self.open_mdi_child(41)                                   # 41-45
        self.terminal.event("close", 8)                          # the layout test
        self.expect(TARGET, ["Destroy", 8])
        self.expect_reply(True)
        self.terminal.reply(1)                                    # the dialog ends
        self.expect(TARGET, ["Destroy", 34])
        self.expect_reply(NIL)                                    # only now

        self.command("layout")
        self.assertEqual(self.receive(53), layout_test_frames(46))
        self.expect_reply(NIL)
        self.end_main_loop()


if __name__ == "__main__":
    main()
