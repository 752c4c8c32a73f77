// The wire's vocabulary (rtserver/wire.h) as both sides use it: its bytes, a terminal's
// report of an event name the server does not know, and a server and a terminal that
// agree on every event the server answers.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "recording_display.h"
#include "rtserver/client/test_terminal.h"
#include "rtserver/objects/rtsobjec.h"
#include "rtserver/session/session_loop.h"
#include "rtserver/wire.h"

namespace {

using namespace client_test;
using rt::Value;
using rt::array;

// The expected bytes are written out as literals because both sides use the same constants: a
// changed constant would leave server and terminal agreeing with each other but no longer with the
// wire format.
TEST(WireVocabulary, EveryNameIsPinnedToItsBytes)
{
    struct Name {
        std::string_view constant;
        std::string_view bytes;
    };
    namespace c = rt::commands;
    const Name names[] = {
        {rt::kClickEvent, "lclick"},
        {rt::kCloseEvent, "close"},
        {rt::kCommandEvent, "command"},
        {rt::kEventPrefix, "event:"},
        {rt::kReturnMessage, "return"},
        {rt::kMainLoopCommand, "#RtcMain"},
        {c::kCreationPrefix, "$Rtc"},
        {c::kCreateFrameWindow, "$RtcFrameWindow"},
        {c::kCreateMDIClientWindow, "$RtcMDIClientWindow"},
        {c::kCreateMDIChildWindow, "$RtcMDIChildWindow"},
        {c::kCreateDialog, "$RtcDialog"},
        {c::kCreateVLayout, "$RtcVLayout"},
        {c::kCreateHLayout, "$RtcHLayout"},
        {c::kCreateEditLayout, "$RtcEditLayout"},
        {c::kCreateLabel, "$RtcLabel"},
        {c::kCreateButton, "$RtcButton"},
        {c::kCreateEdit, "$RtcEdit"},
        {c::kRegisterEvent, "RegisterEvent"},
        {c::kShow, "Show"},
        {c::kDestroy, "Destroy"},
        {c::kAdd, "Add"},
        {c::kSetMenu, "SetMenu"},
        {c::kMessageBox, "MessageBox"},
        {c::kExecute, "Execute"},
        {c::kGet, "Get"},
        {c::kSet, "Set"},
    };
    for (const Name& n : names)
        EXPECT_EQ(n.constant, n.bytes);
    EXPECT_EQ(rt::kDefaultPort, 9215);
    EXPECT_EQ(rt::event_message_name(rt::kCloseEvent), "event:close");
    // The whole prefix, colon included, must be there. "event:command" gives "command", while
    // "eventcommand" and "return" give an empty string, which stands for "not an event message".
    EXPECT_EQ(rt::event_of_message("event:command"), "command");
    EXPECT_EQ(rt::event_of_message("eventcommand"), "");
    EXPECT_EQ(rt::event_of_message("return"), "");
}

TEST(WireVocabulary, MessageBoxNumbersAreTheWindowsOnes)
{
    struct Number {
        const char* name;
        long long constant;
        long long windows;
    };
    // A style is a sum of independent parts: the buttons in the lowest digits, the icon in
    // multiples of 16, the default button in multiples of 0x100. The exit question is 4 + 32 = 36,
    // yes and no buttons with a question icon. The zero values, MB_OK and MB_DEFBUTTON1, are what
    // a style means when that part is left out.
    const Number numbers[] = {
        {"MB_OK", rt::kMbOk, 0},
        {"MB_OKCANCEL", rt::kMbOkCancel, 1},
        {"MB_ABORTRETRYIGNORE", rt::kMbAbortRetryIgnore, 2},
        {"MB_YESNOCANCEL", rt::kMbYesNoCancel, 3},
        {"MB_YESNO", rt::kMbYesNo, 4},
        {"MB_RETRYCANCEL", rt::kMbRetryCancel, 5},
        {"MB_CANCELTRYCONTINUE", rt::kMbCancelTryContinue, 6},
        {"MB_ICONERROR", rt::kMbIconError, 16},
        {"MB_ICONQUESTION", rt::kMbIconQuestion, 32},
        {"MB_ICONWARNING", rt::kMbIconWarning, 48},
        {"MB_ICONINFORMATION", rt::kMbIconInformation, 64},
        {"MB_DEFBUTTON1", rt::kMbDefButton1, 0},
        {"MB_DEFBUTTON2", rt::kMbDefButton2, 0x100},
        {"MB_DEFBUTTON3", rt::kMbDefButton3, 0x200},
        {"MB_DEFBUTTON4", rt::kMbDefButton4, 0x300},
        {"the exit question", rt::kMbYesNoQuestion, 36},
        {"IDOK", rt::kIdOk, 1},
        {"IDCANCEL", rt::kIdCancel, 2},
        {"IDABORT", rt::kIdAbort, 3},
        {"IDRETRY", rt::kIdRetry, 4},
        {"IDIGNORE", rt::kIdIgnore, 5},
        {"IDYES", rt::kIdYes, 6},
        {"IDNO", rt::kIdNo, 7},
        {"IDTRYAGAIN", rt::kIdTryAgain, 10},
        {"IDCONTINUE", rt::kIdContinue, 11},
    };
    for (const Number& n : numbers)
        EXPECT_EQ(n.constant, n.windows) << n.name;
    // The terminal's decoding reads the same numbers the server sends.
    const MessageBoxStyle warning = decode_message_box_style(rt::kMbOkCancel | rt::kMbIconWarning |
                                                             rt::kMbDefButton2);
    EXPECT_EQ(warning.icon, BoxIcon::Warning);
    ASSERT_EQ(warning.buttons.size(), 2u);
    // default_button is an index into buttons, not a button's id. Here the style is 1 + 48 + 256 =
    // 305, with OK and Cancel as buttons; the second is the default, so index 1 leads to IDCANCEL.
    EXPECT_EQ(warning.buttons[warning.default_button].id, rt::kIdCancel);
}

TEST(WireVocabulary, AnEventNameTheServerDoesNotKnowIsReportedAndStillRegistered)
{
    struct Case {
        const char* name;
        bool known;
    };
    // Names are compared exactly: another case, a trailing space or the message prefix makes a
    // name unknown. "event:close" is the name of a message, whereas RegisterEvent takes the bare
    // "close".
    const Case cases[] = {
        {"lclick", true}, {"close", true},      {"command", true},   {"Lclick", false},
        {"lclick ", false}, {"click", false},   {"dblclick", false}, {"", false},
        {"event:close", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each name, so that the count of problems starts from zero and object
        // number 1 is free again.
        Fixture f;
        f.receive(array("$RtcFrameWindow", 1, "Demo"));
        f.receive(array("RegisterEvent", 1, c.name), kTarget);
        const TerminalObjectRef frame = f.protocol.objects().find(1);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(frame->has_event(c.name)) << "registered either way, as the server asked";
        if (c.known) {
            EXPECT_TRUE(f.display.problems.empty());
            continue;
        }
        ASSERT_EQ(f.display.problems.size(), 1u);
        const std::string& problem = f.display.problems[0];
        EXPECT_NE(problem.find("RegisterEvent"), std::string::npos) << problem;
        // The name is looked for together with its quotes. That keeps the trailing space of
        // "lclick " part of the check, and for the empty name it looks for two quotes side by
        // side, where a bare empty string would be found in any text.
        EXPECT_NE(problem.find('"' + std::string(c.name) + '"'), std::string::npos) << problem;
        // The report must also list the names that would have worked, in this order and form.
        EXPECT_NE(problem.find("\"lclick\", \"close\", \"command\""), std::string::npos) << problem;
        EXPECT_TRUE(f.out.take().empty()) << "a posted command gets no answer";
    }
}

TEST(WireVocabulary, AMisspeltNameIsShownByItsStartOnly)
{
    Fixture f;
    f.receive(array("$RtcFrameWindow", 1, "Demo"));
    // 65536 characters. The limit of 300 below covers the whole report, its fixed wording
    // included, so a name copied in full would exceed it many times over.
    f.receive(array("RegisterEvent", 1, std::string(1 << 16, 'x')), kTarget);
    ASSERT_EQ(f.display.problems.size(), 1u);
    EXPECT_LT(f.display.problems[0].size(), 300u);
}

// A frame whose callback answers every event with its name (and a command's string), with
// every known event registered by the server's own constants; and a button whose click is
// registered misspelt.
void vocabulary_frame()
{
    auto frame = rt::make<rt::RFrameWindow>()->Create("Vocabulary");
    frame->SetMenu(rt::menu_bar({{"File", {{"Go", "go"}}}}));
    // The answer shows which event arrived and what came with it: choosing "go" gives "command
    // go", while an event whose argument is not a string gives just its name, such as "lclick".
    auto answer = [](rt::RObject&, const std::string& event, const Value& argument) -> Value {
        return argument.is_string() ? event + " " + argument.string() : event;
    };
    frame->on_event(answer);
    for (std::string_view event : rt::kKnownEvents)
        frame->RegisterEvent(event);
    auto button = rt::make<rt::RButton>()->Create("Misspelt");
    button->on_event(answer);
    // Registering the unknown name does not fail on the server's side; the terminal is the one
    // that reports it.
    button->RegisterEvent("lclik");
    frame->Add(button);
    frame->Show(true);
}

TEST(WireVocabulary, ServerAndTerminalAgreeOnEveryKnownEventAndAMisspeltOneIsReportedAndSkipped)
{
    // The port is chosen outside the lambda and handed in, then passed to MAIN as text, the way a
    // command line would carry it.
    auto server = ServerUnderTest::run_in_process([](int port) {
        const std::vector<std::string> arguments{std::to_string(port)};
        return rt::MAIN(arguments, vocabulary_frame);
    });
    auto terminal = std::make_unique<TestTerminal>(server->port());
    const TerminalObjectRef frame = terminal->wait_for_window("Vocabulary");
    for (std::string_view event : rt::kKnownEvents)
        EXPECT_TRUE(frame->has_event(event)) << event;
    // The one problem is the button's misspelt click.
    ASSERT_EQ(terminal->problems().size(), 1u);
    const std::string& problem = terminal->problems()[0];
    EXPECT_NE(problem.find("\"lclik\""), std::string::npos) << problem;

    EXPECT_EQ(terminal->wait_for(terminal->click(frame)), Value("lclick"));
    // "go" is the string the menu item was built with in vocabulary_frame; the callback puts the
    // event's name in front of it.
    EXPECT_EQ(terminal->wait_for(terminal->choose("go")), Value("command go"));
    EXPECT_EQ(terminal->wait_for(terminal->request_close(frame)), Value("close"));
    // A click is "lclick", which the button never registered: the problem above is all
    // that tells why its callback is never called.
    const TerminalObjectRef button = terminal->find_in(frame, ObjectKind::Button, "Misspelt");
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->has_event("lclik"));
    // The button has an event registered, but not "lclick", so the terminal sends no message at
    // all and there is no reply to wait for.
    EXPECT_FALSE(terminal->click(button).sent());
    // The unsent click adds no second report.
    EXPECT_EQ(terminal->problems().size(), 1u);
    terminal.reset();  // the in-process server ends with its connection
}

}  // namespace
