// The headless harness driving the demo application: once with the demo's entry in this
// process, once with the real server binary as a process.

#include <gtest/gtest.h>

#include <filesystem>

#include "rtserver/client/test_terminal.h"
#include "demo/demo_app.h"
#include "rtserver/session/server_program.h"

namespace {

using namespace rt::client;
using rt::Value;

// Drives the demo through a terminal that has no screen and checks what each menu command shows
// and answers. HarnessDemo runs its tests on both kinds of server that start() can make. Sending
// and waiting are separate steps: click(), choose() and request_close() hand back a reply at once,
// the test answers the boxes or dialog runs that the request leads to, and then waits for the
// reply. Waiting first would block, as the server replies after its handler has finished. The two
// watchdog tests check that a wait or a connection that gets nowhere throws.
const char kTitle[] = "Remote terminal demo application";

// The caller owns the server and gets its port from it; the working directory matters just to the
// server that is a process.
std::unique_ptr<ServerUnderTest> start(bool in_process)
{
    if (in_process) {
        return ServerUnderTest::run_in_process(
            [](int port) { return rt::run_server_in_process(port, [] { demo::setup_frame(); }); });
    }
    // The server's working directory (its output files) is shared by the tests of a run.
    static const std::filesystem::path dir = [] {
        // The process id keeps two test runs at the same time apart: process 4711 works in
        // "rt-harness-4711" under the temporary directory. Creating a directory that exists
        // already is no error.
        auto d = std::filesystem::temp_directory_path() / ("rt-harness-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return ServerUnderTest::start_process({RT_SERVER_BINARY}, dir.string());
}

// The parameter is true for a server in this process and false for the server binary.
class HarnessDemo : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The order matters: the terminal needs the server's port, and the frame is there once the
        // terminal has received it.
        server = start(GetParam());
        terminal = std::make_unique<TestTerminal>(server->port());
        frame = terminal->wait_for_window(kTitle);
    }
    // Answers the innermost box after checking its text and caption.
    void answer_box(const std::string& text, const std::string& caption, int button)
    {
        const MessageBoxRequest box = terminal->wait_for_message_box();
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.caption, caption);
        terminal->answer_message_box(button);
    }

    // Members are destroyed from the last to the first, so the terminal goes before the server it
    // is connected to.
    std::unique_ptr<ServerUnderTest> server;
    std::unique_ptr<TestTerminal> terminal;
    TerminalObjectRef frame;
};

TEST_P(HarnessDemo, EveryMenuCommandTheBoxesAndTheCloseQuestionAnsweredNoThenYes)
{
    // The reply is still open while the server's handler shows its box, so the box is answered
    // before the reply is waited for.
    EventReply click = terminal->click(frame);
    answer_box("You've pressed mouse button", "Message", kIdOk);
    EXPECT_TRUE(terminal->wait_for(click).is_nil());

    EventReply about = terminal->choose("about");
    const MessageBoxRequest about_box = terminal->wait_for_message_box();
    EXPECT_EQ(about_box.caption, "Remote terminal");
    // Compares the first line alone. If the text had no line break, find() would give npos and
    // substr() the whole text.
    EXPECT_EQ(about_box.text.substr(0, about_box.text.find('\n')), "This is Remote terminal demo application");
    EXPECT_EQ(about_box.decoded.icon, BoxIcon::Information);
    terminal->answer_message_box(kIdOk);
    terminal->wait_for(about);

    EventReply msgbox = terminal->choose("msgbox");
    answer_box("Menu command: msgbox", "Message", kIdOk);
    terminal->wait_for(msgbox);

    // This command asks nothing of the user, so its reply can be awaited directly; once it is here
    // the child exists and needs no wait of its own.
    terminal->wait_for(terminal->choose("mdichild"));
    const TerminalObjectRef child = terminal->window("MDI child ");
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->shown());
    const TerminalObjectRef hello = terminal->find_in(child, ObjectKind::Edit);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->text(), "Hello");
    EXPECT_TRUE(terminal->find_in(child, ObjectKind::Button, "Cancel"));

    terminal->wait_for(terminal->choose("layout"));
    const TerminalObjectRef layout = terminal->window("Layout test");
    ASSERT_TRUE(layout);
    EXPECT_EQ(terminal->find_in(layout, ObjectKind::Label)->text(), "HLayout() Homogeneous=F");
    EXPECT_EQ(terminal->wait_for(terminal->request_close(layout)), Value(true));
    // The reference outlives the window it refers to, so gone() can still be asked after the
    // close.
    EXPECT_TRUE(layout->gone());

    // The widgets test runs its dialog; a click on the frame is answered inside that wait,
    // and the command's own reply comes only after the run has ended.
    EventReply widgets = terminal->choose("widgets");
    const TerminalObjectRef dialog = terminal->wait_for_dialog_run();
    EXPECT_EQ(dialog->text(), "Widgets test");
    const TerminalObjectRef name = terminal->find_in(dialog, ObjectKind::Edit);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), "Arvid");
    // This click reaches the server while the command "widgets" is still unanswered, so two
    // replies are open at once and the inner one has to finish first.
    EventReply nested = terminal->click(frame);
    answer_box("You've pressed mouse button", "Message", kIdOk);
    terminal->wait_for(nested);
    // The click has been answered, yet the run goes on: the outer reply must not have come along
    // with it.
    EXPECT_FALSE(widgets.arrived());
    terminal->end_dialog_run(Value("OK"));
    EXPECT_TRUE(terminal->wait_for(widgets).is_nil());
    EXPECT_TRUE(dialog->gone()) << "destroyed before the command was answered";

    EventReply no = terminal->request_close(frame);
    answer_box("Do you want to exit?", "Question", kIdNo);
    // False says the frame stays. The same question is then answered with Yes, which shows that
    // the refused close left the session in working order.
    EXPECT_EQ(terminal->wait_for(no), Value(false));
    EXPECT_FALSE(frame->gone());
    EventReply yes = terminal->request_close(frame);
    answer_box("Do you want to exit?", "Question", kIdYes);
    EXPECT_EQ(terminal->wait_for(yes), Value(true));
    terminal->wait_for_end();
    EXPECT_EQ(server->wait_for_exit(), 0);
    // front() is evaluated just when the check fails, and then the list has an element.
    EXPECT_TRUE(terminal->problems().empty()) << terminal->problems().front();
}

TEST_P(HarnessDemo, ExitFromTheMenuEndsTheApplicationWithoutAQuestion)
{
    terminal->choose("exit");
    // Waits for the end of the session instead of the command's reply, since the command ends the
    // application.
    terminal->wait_for_end();
    EXPECT_TRUE(frame->gone());
    EXPECT_EQ(server->wait_for_exit(), 0);
}

// Esc in a run is its dialog's close box: the run ends with nil, and the dialog is the
// server's to destroy, not taken away first (its "Destroy" would then be skipped).
TEST_P(HarnessDemo, ClosingTheWidgetsDialogInItsRunEndsTheRunAndTheServerDestroysIt)
{
    EventReply widgets = terminal->choose("widgets");
    const TerminalObjectRef dialog = terminal->wait_for_dialog_run();
    // The reply to this request is not kept; what counts is that the command that opened the run
    // gets its answer.
    terminal->request_close(dialog);
    EXPECT_TRUE(terminal->wait_for(widgets).is_nil());
    EXPECT_TRUE(dialog->gone());
    EXPECT_TRUE(terminal->problems().empty()) << terminal->problems().front();
    terminal->choose("exit");
    terminal->wait_for_end();
}

// The name function makes the tests end in "/InProcess" or "/Process" instead of "/0" or "/1",
// which helps when one kind is picked with a filter.
INSTANTIATE_TEST_SUITE_P(InProcessAndAsProcess, HarnessDemo, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "InProcess" : "Process"; });

TEST(HarnessWatchdog, AWaitThatIsNeverSatisfiedThrowsInsteadOfHanging)
{
    auto server = start(true);
    // The 300 ms hold for this terminal's waits, the one for the frame included.
    TestTerminal terminal(server->port(), std::chrono::milliseconds(300));
    terminal.wait_for_window(kTitle);
    // Written out rather than as EXPECT_THROW because the message is checked too: it must name
    // what was waited for.
    try {
        terminal.wait_for_message_box();
        ADD_FAILURE() << "no box was asked for";
    } catch (const HarnessError& e) {
        EXPECT_NE(std::string(e.what()).find("a message box"), std::string::npos) << e.what();
    }
    // A wait that timed out leaves the terminal usable: the same session still takes a command and
    // ends normally.
    terminal.choose("exit");
    terminal.wait_for_end();
    EXPECT_EQ(server->wait_for_exit(), 0);
}

TEST(HarnessWatchdog, ConnectingWhereNoServerListensThrowsAfterTheTimeOut)
{
    // The claim is a temporary that lives until the constructor has returned or thrown, so it
    // lasts through the attempts to connect.
    EXPECT_THROW(TestTerminal(claim_loopback_port().port(), std::chrono::milliseconds(200)), HarnessError);
}

}  // namespace
