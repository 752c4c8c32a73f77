// The demo's test windows: what each sends, in wire order, and how the widgets test waits
// while further commands nest inside it.

#include <regex>

#include "session/session.h"
#include "demo/demo_windows.h"
#include "demo_session.h"
#include "rtserver/runtime/runtime_error.h"

namespace {

using namespace demo_test;

// Receives `count` frames.
std::vector<TerminalFrame> receive(ScriptedTerminal& t, std::size_t count)
{
    // The count has to match exactly what the demo sends. One too few leaves a frame behind for
    // the next receive and shifts the checks after it; one too many waits for a frame that the
    // demo has no reason to send.
    std::vector<TerminalFrame> frames;
    for (std::size_t i = 0; i < count; ++i)
        frames.push_back(t.receive());
    return frames;
}

TerminalFrame created(const char* command, double tid, Value first)
{
    // The flags are 0 because the TID here is the new object's own number, not a reference to an
    // existing object. Creations that name a parent carry kParent instead.
    return expected(0, rt::array(command, tid, std::move(first)));
}

TerminalFrame added(double container, double child, Value second = nil)
{
    // The meaning of the fourth element depends on the container: in a row it is the expand flag,
    // in the edit layout the label text, and elsewhere nil.
    return expected(kTargetAndChild, rt::array("Add", container, child, std::move(second), nil, nil));
}

// The layout test's frames, its dialog getting TID `first`.
std::vector<TerminalFrame> layout_test_frames(double first)
{
    struct Button {
        const char* caption;
        bool expand;
    };
    const Button fixed[] = {{"I am button, expand=F", false},
                            {"expand=F", false},
                            {"expand=F", false},
                            {"One more long button, expand=F", false}};
    const Button expanding[] = {{"I am button, expand=F", false},
                                {"expand=F", false},
                                {"expand=T", true},
                                {"One more long button, expand=T", true}};
    struct Section {
        const char* label;
        bool homogeneous;
        const Button* buttons;
    };
    // Two button lists, each shown once without and once with homogeneous sizing. The loop below
    // reads four buttons through the pointer, so both lists must keep that length.
    const Section sections[] = {{"HLayout() Homogeneous=F", false, fixed},
                                {"HLayout() Homogeneous=T", true, fixed},
                                {"HLayout() Homogeneous=F", false, expanding},
                                {"HLayout() Homogeneous=T", true, expanding}};
    const double dialog = first;
    const double column = first + 1;
    // The count of 53 frames used by the tests comes from here: these 4, then 12 for each of the 4
    // sections (label and row created and added, 4 buttons created and added), then Show. The
    // objects are 2 + 4 * 6 = 26.
    std::vector<TerminalFrame> frames = {
        expected(kParent, rt::array("$RtcDialog", dialog, 1, "Layout test")),
        expected(kTarget, rt::array("RegisterEvent", dialog, "close")),
        expected(0, rt::array("$RtcVLayout", column, nil, nil)),
        added(dialog, column),
    };
    // TIDs rise in order of creation. With the dialog at 3 the column is 4, the first label 5, its
    // row 6, its buttons 7 to 10, and the last button is 28, so a second layout test starts at 29.
    double tid = column;
    for (const Section& s : sections) {
        const double label = ++tid;
        frames.push_back(created("$RtcLabel", label, s.label));
        frames.push_back(added(column, label));
        const double row = ++tid;
        frames.push_back(expected(0, rt::array("$RtcHLayout", row, s.homogeneous, nil)));
        frames.push_back(added(column, row));
        for (int b = 0; b < 4; ++b) {
            const double button = ++tid;
            frames.push_back(created("$RtcButton", button, s.buttons[b].caption));
            // A button that does not expand sends nil, not false, unlike the row's homogeneous
            // flag, which is sent as true or false.
            frames.push_back(added(row, button, s.buttons[b].expand ? Value(true) : nil));
        }
    }
    frames.push_back(expected(kTarget, rt::array("Show", dialog, true)));
    return frames;
}

// The widgets test's frames up to its Execute, its dialog getting TID `first`.
std::vector<TerminalFrame> widgets_test_frames(double first)
{
    const double dialog = first, form = first + 1, name = first + 2, family = first + 3,
                 row = first + 4, ok = first + 5, cancel = first + 6;
    // 15 frames for 7 objects, so a dialog at 3 uses TIDs 3 to 9. Just the last frame, Execute, is
    // awaited: the demo's command handler stops there until the terminal replies.
    return {
        expected(kParent, rt::array("$RtcDialog", dialog, 1, "Widgets test")),
        expected(0, rt::array("$RtcEditLayout", form, nil, nil)),
        added(dialog, form),
        expected(0, rt::array("$RtcEdit", name, "name", "Arvid", 30)),
        added(form, name, "Name"),
        expected(0, rt::array("$RtcEdit", family, "fname", "Tammel", 30)),
        added(form, family, "Family name"),
        expected(0, rt::array("$RtcHLayout", row, true, nil)),
        added(form, row),
        created("$RtcButton", ok, "OK"),
        added(row, ok),
        created("$RtcButton", cancel, "Cancel"),
        added(row, cancel),
        expected(kTarget, rt::array("Show", dialog, true)),
        expected(kAwait | kTarget, rt::array("Execute", dialog)),
    };
}

// The MDI child's frames, given its TID `first` and its title (which the caller reads off
// the wire, as it depends on the clock).
std::vector<TerminalFrame> mdi_child_frames(double first, const Value& title)
{
    const double child = first, row = first + 1, ok = first + 2, cancel = first + 3,
                 edit = first + 4;
    // The parent is TID 2, not the main frame's 1 as for the dialogs. These are 10 frames for 5
    // objects, the edit field being created last although its name might suggest it leads the row.
    return {
        expected(kParent, rt::array("$RtcMDIChildWindow", child, 2, title)),
        expected(0, rt::array("$RtcHLayout", row, true, nil)),
        added(child, row),
        created("$RtcButton", ok, "OK"),
        added(row, ok),
        created("$RtcButton", cancel, "Cancel"),
        added(row, cancel),
        expected(0, rt::array("$RtcEdit", edit, "name", "Hello", 20)),
        added(row, edit, true),
        expected(kTarget, rt::array("Show", child, true)),
    };
}

// Opens an MDI child from the menu and checks its frames; returns its title.
Value open_mdi_child(ScriptedTerminal& t, double first)
{
    t.event("command", 1, "mdichild", true);
    auto frames = receive(t, 10);
    // Elements count from 1: command, TID, parent, title. As the title is copied from the received
    // frame, the comparison below cannot fail on it; callers that care about its form check the
    // returned value.
    const Value title = frames[0].message.at(4);
    EXPECT_EQ(frames, mdi_child_frames(first, title));
    // The reply to the menu command comes after the window's frames and must be read here, or the
    // caller's next receive would get it.
    expect_reply(t, nil);
    return title;
}

TEST(MdiChildTitle, IsTheTimeOfDayInTwoDigitFields)
{
    struct Case {
        int hour, minute, second;
        const char* title;
    };
    const Case cases[] = {{9, 5, 7, "MDI child 09:05:07"},
                          {0, 0, 0, "MDI child 00:00:00"},
                          {23, 59, 59, "MDI child 23:59:59"},
                          {12, 30, 0, "MDI child 12:30:00"}};
    for (const Case& c : cases) {
        // Zeroed first, so the date fields hold a defined value; a fixed time keeps the clock out
        // of this test. The zero in "09:05:07" is the padding under test.
        std::tm time{};
        time.tm_hour = c.hour;
        time.tm_min = c.minute;
        time.tm_sec = c.second;
        EXPECT_EQ(demo::mdi_child_title(time), c.title);
    }
}

TEST_F(DemoSession, TheFirstMdiChildGetsTids3To7AndTheCurrentTime)
{
    Value first_title, second_title;
    run([&](ScriptedTerminal& t) {
        first_title = open_mdi_child(t, 3);
        second_title = open_mdi_child(t, 8);  // a second child, with new TIDs
        // Answers "#RtcMain", which ends the main loop and lets run return.
        t.reply(nil);
    });
    // The hour may be 00 to 23. Just the form can be checked, since the value depends on when the
    // test runs.
    static const std::regex kTitle("MDI child ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]");
    ASSERT_TRUE(first_title.is_string());
    ASSERT_TRUE(second_title.is_string());
    EXPECT_TRUE(std::regex_match(first_title.string(), kTitle)) << first_title.string();
    EXPECT_TRUE(std::regex_match(second_title.string(), kTitle)) << second_title.string();
}

TEST_F(DemoSession, TheLayoutTestCreates26ObjectsAndClosingItDestroysOnlyIt)
{
    run([](ScriptedTerminal& t) {
        t.event("command", 1, "layout", true);
        EXPECT_EQ(receive(t, 53), layout_test_frames(3));
        expect_reply(t, nil);
        t.event("command", 1, "layout", true);
        EXPECT_EQ(receive(t, 53), layout_test_frames(29));
        expect_reply(t, nil);

        // Closes the first dialog while the second is still open: a single Destroy for TID 3 must
        // come, and the next events still reach dialog 29.
        t.event("close", 3);
        EXPECT_EQ(t.receive(), expected(kTarget, rt::array("Destroy", 3)));
        expect_reply(t, true);
        t.event("lclick", 29);  // any other event: no Destroy, still true
        expect_reply(t, true);
        t.event("close", 29);
        EXPECT_EQ(t.receive(), expected(kTarget, rt::array("Destroy", 29)));
        expect_reply(t, true);
        t.reply(nil);
    });
    // The lookup still finds dialog 29 after its Destroy was sent. Its last button is 29 + 25 =
    // 54, and 55 was never given out.
    EXPECT_EQ(rt::GETTIDOBJECT(29)->class_name(), "RDialog");
    EXPECT_EQ(rt::GETTIDOBJECT(54)->class_name(), "RButton");
    EXPECT_FALSE(rt::GETTIDOBJECT(55));
}

TEST_F(DemoSession, TheWidgetsCommandIsAnsweredOnlyAfterTheDialogEndedAndWasDestroyed)
{
    run([](ScriptedTerminal& t) {
        t.event("command", 1, "widgets", true);
        EXPECT_EQ(receive(t, 15), widgets_test_frames(3));
        // A click while the dialog runs is answered first, at a deeper level.
        t.event("lclick", 1);
        answer_box(t, "You've pressed mouse button", "Message", 64, 1);
        expect_reply(t, nil);
        // The value of the reply does not show in the command's own answer, which is nil.
        t.reply("any");  // the dialog ends
        EXPECT_EQ(t.receive(), expected(kTarget, rt::array("Destroy", 3)));
        expect_reply(t, nil);
        t.reply(nil);
    });
}

TEST_F(DemoSession, EveryMenuCommandWorksInsideAWaitingDialogAndTidsKeepRising)
{
    run([](ScriptedTerminal& t) {
        t.event("command", 1, "widgets", true);
        EXPECT_EQ(receive(t, 15), widgets_test_frames(3));  // TIDs 3-9
        open_mdi_child(t, 10);                                // 10-14
        t.event("command", 1, "layout", true);
        EXPECT_EQ(receive(t, 53), layout_test_frames(15));   // 15-40
        expect_reply(t, nil);
        t.event("command", 1, "about", true);
        answer_box(t, "This is Remote terminal demo application\n"
                      "Written by the Remote terminal developers, 2026",
                   "Remote terminal", 64, 1);
        expect_reply(t, nil);
        t.event("command", 1, "widgets", true);
        // The second dialog starts inside the first one's Execute, so two runs are now open and
        // replies settle the inner one first.
        EXPECT_EQ(receive(t, 15), widgets_test_frames(41));  // 41-47, nested
        t.event("close", 1);
        answer_box(t, "Do you want to exit?", "Question", 36, 7);
        // 7 is the No button, so the frame stays: the answer is false and no Destroy precedes it.
        expect_reply(t, false);
        t.reply(nil);  // the inner dialog ends first
        EXPECT_EQ(t.receive(), expected(kTarget, rt::array("Destroy", 41)));
        expect_reply(t, nil);
        t.reply(nil);  // then the outer one
        EXPECT_EQ(t.receive(), expected(kTarget, rt::array("Destroy", 3)));
        expect_reply(t, nil);
        t.event("command", 1, "exit", true);
        EXPECT_EQ(t.receive(), expected(kTarget, rt::array("Destroy", 1)));
        expect_reply(t, nil);
        // Destroying the main frame does not end the session by itself; "#RtcMain" still waits for
        // its answer.
        t.reply(nil);
    });
    // The nested waits have all been unwound.
    EXPECT_EQ(rt::wait_depth(), 0);
    EXPECT_EQ(rt::current_session().registry().length(), 50u);
    // 47 is the last object of the inner dialog and 48 would be the next number.
    EXPECT_TRUE(rt::GETTIDOBJECT(47));
    EXPECT_FALSE(rt::GETTIDOBJECT(48));
}

TEST(MdiChildTest, AFrameWithoutAnMdiClientIsARuntimeError)
{
    rt::ScopedSession session;
    auto frame = rt::make<rt::RFrameWindow>();
    // The handler throws, so the error leaves TESTMDICHILD as a C++ exception that the test can
    // catch and examine.
    auto previous = rt::set_error_handler([](rt::RuntimeError& e) -> Value { throw e; });
    try {
        demo::TESTMDICHILD(*frame);
        // Reached when the call returns normally, which would otherwise let the test pass
        // unnoticed.
        ADD_FAILURE() << "no runtime error";
    } catch (const rt::RuntimeError& error) {
        EXPECT_EQ(error.GenCode, rt::gen::NOMETHOD);
        EXPECT_EQ(error.Operation, "Dialog");
    }
    // Puts the former handler back, so that the throwing one does not stay in force after this
    // test.
    rt::set_error_handler(std::move(previous));
}

}  // namespace
