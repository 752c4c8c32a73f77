// The demo's frame: its setup on the wire, and FRAME_PROC's answers to clicks, the close
// request and the menu commands.

#include "demo_session.h"

#include "rtserver/objects/rtsobjec.h"
#include "rtserver/runtime/runtime_error.h"

namespace {

using namespace demo_test;

// Runs the demo session against a scripted terminal and checks both what the server posts and what
// the frame's callback answers. A script passed to run plays the terminal: it sends an event,
// answers the box that the callback opens, checks the returned value, and finally replies nil so
// that the main loop ends. The steps must follow that order, because the callback waits in its box
// and cannot return before the box is answered. The last test calls FRAME_PROC directly, without a
// main loop.
TEST_F(DemoSession, SetupPostsTheFrameMenuAndClientInOrder)
{
    // Each item pairs a label with the command string that a command event carries back, such as
    // "exit" in the exit test.
    const Value menu = rt::array(
        rt::array("File", rt::array(rt::array("Create MDI Child", "mdichild"),
                                    rt::array("Test layout", "layout"),
                                    rt::array("MessageBox", "msgbox"),
                                    rt::array("Widgets", "widgets"), nil,
                                    rt::array("Exit", "exit"))),
        rt::array("Help", rt::array(rt::array("About", "about"))));
    // The number after each command name is the TID of the object created or addressed: 1 for the
    // frame, 2 for the client. Whole vectors are compared, so a missing, extra or reordered frame
    // fails the test.
    const std::vector<TerminalFrame> want = {
        expected(0, rt::array("$RtcFrameWindow", 1, "Remote terminal demo application", nil, nil,
                              nil, nil)),
        expected(kTarget, rt::array("RegisterEvent", 1, "close")),
        expected(kTarget, rt::array("RegisterEvent", 1, "command")),
        expected(kTarget, rt::array("RegisterEvent", 1, "lclick")),
        expected(kTarget, rt::array("SetMenu", 1, menu)),
        expected(kParent, rt::array("$RtcMDIClientWindow", 2, 1)),
        expected(kTargetAndChild, rt::array("Add", 1, 2, true, nil, nil)),
        expected(kTarget, rt::array("Show", 1, true)),
    };
    EXPECT_EQ(run([](ScriptedTerminal& t) { t.reply(nil); }), want);

    // The cast yields null for an object of another class, and the assertion stops the test before
    // frame is used.
    auto frame = std::dynamic_pointer_cast<rt::RFrameWindow>(rt::GETTIDOBJECT(1));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->oMDIClient, rt::GETTIDOBJECT(2));
    EXPECT_EQ(frame->aChild.size(), 1u);
    EXPECT_TRUE(frame->bEvent);
}

TEST_F(DemoSession, AClickShowsAnInformationBoxAndIsAnsweredWithNil)
{
    run([](ScriptedTerminal& t) {
        t.event("lclick", 1);
        answer_box(t, "You've pressed mouse button", "Message", 64, 1);
        expect_reply(t, nil);
        t.reply(nil);
    });
}

TEST_F(DemoSession, CloseIsAllowedOnlyWhenTheQuestionIsAnsweredYes)
{
    struct Case {
        Value answer;
        bool allowed;
    };
    // The answer must be the number 6: the string "6" is not converted, and nil counts as a
    // refusal.
    const Case cases[] = {{7, false}, {2, false}, {nil, false}, {"6", false}, {6, true}};
    run([&cases](ScriptedTerminal& t) {
        for (const Case& c : cases) {
            SCOPED_TRACE(rt::debug_text(c.answer));
            t.event("close", 1);
            answer_box(t, "Do you want to exit?", "Question", 36, c.answer);
            expect_reply(t, c.allowed);
        }
        t.reply(nil);
    });
}

TEST_F(DemoSession, MenuCommandsShowTheirBoxes)
{
    struct Case {
        Value command;
        bool with_command;
        Value text;
        Value caption;
    };
    const Case cases[] = {
        {"about", true,
         "This is Remote terminal demo application\nWritten by the Remote terminal developers, 2026",
         "Remote terminal"},
        {"msgbox", true, "Menu command: msgbox", "Message"},
        {"print", true, "Menu command: print", "Message"},
        {"About", true, "Menu command: About", "Message"},  // compared exactly
        {"", true, "Menu command: ", "Message"},
        {nil, false, "Menu command: ", "Message"},  // no command string at all
    };
    run([&cases](ScriptedTerminal& t) {
        for (const Case& c : cases) {
            SCOPED_TRACE(rt::debug_text(c.command));
            // The last argument says whether the event carries a command string; without one the
            // box shows the same text as for an empty string.
            t.event("command", 1, c.command, c.with_command);
            answer_box(t, c.text, c.caption, 64, 1);
            expect_reply(t, nil);
        }
        t.reply(nil);
    });
}

TEST_F(DemoSession, ExitDestroysTheFrameWithoutAsking)
{
    run([](ScriptedTerminal& t) {
        t.event("command", 1, "exit", true);
        // Destroy must be the next frame, so a question box opened first would fail here.
        EXPECT_EQ(t.receive(), expected(kTarget, rt::array("Destroy", 1)));
        expect_reply(t, nil);
        t.reply(nil);  // the terminal's main loop ends with its frame
    });
}

TEST_F(DemoSession, AnApplicationMaySetItsOwnFrameCallback)
{
    std::vector<std::string> events;
    run(
        [](ScriptedTerminal& t) {
            // With the application's callback in place no box is opened, and the next frame is
            // already the answer.
            t.event("lclick", 1);
            expect_reply(t, "mine");
            t.reply(nil);
        },
        [&events](rt::RObject&, const std::string& event, const Value&) -> Value {
            events.push_back(event);
            return "mine";
        });
    EXPECT_EQ(events, std::vector<std::string>{"lclick"});
}

TEST(FrameProc, OtherEventsDoNothingAndNonFramesAreRefused)
{
    ScriptedTerminal terminal;
    terminal.connect_server();
    auto frame = rt::make<rt::RFrameWindow>();
    // A starting value other than nil shows that the nil below came from the call.
    Value result = "unset";
    const auto frames = test::capture_frames(terminal, [&] {
        result = demo::FRAME_PROC(*frame, "dblclick", nil);
    });
    EXPECT_EQ(result, nil);
    EXPECT_TRUE(frames.empty());

    // Throwing lets the refusal reach the catch below; the previous handler is kept so that later
    // tests get it back.
    auto previous = rt::set_error_handler([](rt::RuntimeError& e) -> Value { throw e; });
    auto dialog = rt::make<rt::RDialog>();
    try {
        demo::FRAME_PROC(*dialog, "lclick", nil);
        ADD_FAILURE() << "a dialog was taken for a frame";
    } catch (const rt::RuntimeError& error) {
        EXPECT_EQ(error.GenCode, rt::gen::NOMETHOD);
    }
    rt::set_error_handler(std::move(previous));
}

}  // namespace
