// Tests of the contact form. The check of a contact is plain code and is tested as such;
// the form itself is driven through the headless test terminal, once with the application
// running inside this test program and once as its own process, as a user would drive it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "contact_form.h"
#include "rtserver/client/server_under_test.h"
#include "rtserver/client/test_terminal.h"
#include "rtserver/rtserver.h"

namespace {

using namespace rt::client;

TEST(CheckContact, NamesTheFirstProblemOrNone)
{
    struct Case {
        const char* name;
        const char* email;
        const char* problem;
    };
    const Case cases[] = {
        {"Ann", "ann@example.com", ""},
        {"Ann", "a@b.c", ""},
        {"", "ann@example.com", "Please enter your name."},
        {"   ", "ann@example.com", "Please enter your name."},
        {"", "", "Please enter your name."},
        {"Ann", "", "Please enter your e-mail address."},
        {"Ann", "ann", "\"ann\" is not an e-mail address."},
        {"Ann", "@example.com", "\"@example.com\" is not an e-mail address."},
        {"Ann", "ann@", "\"ann@\" is not an e-mail address."},
        {"Ann", "ann@example", "\"ann@example\" is not an e-mail address."},
        {"Ann", "ann@.com", "\"ann@.com\" is not an e-mail address."},
        {"Ann", "ann@example.", "\"ann@example.\" is not an e-mail address."},
        {"Ann", "ann@@example.com", "\"ann@@example.com\" is not an e-mail address."},
        {"Ann", "a.b@example", "\"a.b@example\" is not an e-mail address."},
        {"Ann", "ann @example.com", "\"ann @example.com\" is not an e-mail address."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(contact_form::check_contact(c.name, c.email), c.problem)
            << c.name << " <" << c.email << ">";
}

// The application in this process, or the program that CMake built (CONTACT_FORM_PROGRAM).
enum class Road { InProcess, Process };

std::unique_ptr<ServerUnderTest> start(Road road)
{
    if (road == Road::InProcess) {
        return ServerUnderTest::run_in_process(
            [](int port) { return rt::run_server_in_process(port, contact_form::setup); });
    }
    // The program writes its standard output and error to files in its working directory.
    const auto dir = std::filesystem::path(::testing::TempDir()) / "contact_form_test";
    std::filesystem::create_directories(dir);
    return ServerUnderTest::start_process({CONTACT_FORM_PROGRAM}, dir.string());
}

class ContactForm : public ::testing::TestWithParam<Road> {
protected:
    void SetUp() override
    {
        server = start(GetParam());
        terminal = std::make_unique<TestTerminal>(server->port());
        frame = terminal->wait_for_window(contact_form::kTitle);
        form = terminal->wait_for_window("New contact");  // the frame opens with a form
    }
    void TearDown() override
    {
        if (HasFailure())
            return;  // the harness cuts the server off when the terminal goes
        if (!frame->gone())
            quit();
        EXPECT_TRUE(terminal->problems().empty()) << terminal->problems().front();
    }

    // Ends the application as the user would: File > Exit, answered Yes.
    void quit()
    {
        terminal->choose("exit");
        EXPECT_EQ(terminal->wait_for_message_box().text, "Quit the contact form?");
        terminal->answer_message_box(rt::kIdYes);
        terminal->wait_for_end();
        EXPECT_EQ(server->wait_for_exit(), 0);
    }

    TerminalObjectRef edit(const char* name)
    {
        TerminalObjectRef found = terminal->find_named(form, name);
        if (!found)
            throw HarnessError(std::string("no edit named ") + name);
        return found;
    }

    // Fills the form in, presses Send and returns the box that answers it.
    MessageBoxRequest send(const std::string& name, const std::string& email)
    {
        terminal->type(edit("name"), name);
        terminal->type(edit("email"), email);
        terminal->type(edit("message"), "Hello");
        pending = terminal->click(terminal->find_in(form, ObjectKind::Button, "Send"));
        return terminal->wait_for_message_box();
    }

    // Answers the close question and returns the reply to the close request.
    rt::Value close_answering(int button)
    {
        EventReply close = terminal->request_close(frame);
        const MessageBoxRequest box = terminal->wait_for_message_box();
        EXPECT_EQ(box.text, "Quit the contact form?");
        EXPECT_EQ(box.style, rt::kMbYesNo | rt::kMbIconQuestion);
        terminal->answer_message_box(button);
        return terminal->wait_for(close);
    }

    std::unique_ptr<ServerUnderTest> server;
    std::unique_ptr<TestTerminal> terminal;
    TerminalObjectRef frame;
    TerminalObjectRef form;
    EventReply pending;
};

TEST_P(ContactForm, AContactThatFailsTheCheckGetsAWarningAndKeepsWhatWasTyped)
{
    struct Case {
        const char* name;
        const char* email;
        const char* warning;
    };
    const Case cases[] = {
        {"", "ann@example.com", "Please enter your name."},
        {"Ann", "", "Please enter your e-mail address."},
        {"Ann", "ann.example.com", "\"ann.example.com\" is not an e-mail address."},
    };
    for (const Case& c : cases) {
        const MessageBoxRequest box = send(c.name, c.email);
        EXPECT_EQ(box.text, c.warning);
        EXPECT_EQ(box.caption, contact_form::kTitle);
        EXPECT_EQ(box.style, rt::kMbOk | rt::kMbIconWarning);
        terminal->answer_message_box(rt::kIdOk);
        EXPECT_TRUE(terminal->wait_for(pending).is_nil());
        EXPECT_EQ(edit("email")->edit_text(), c.email);
    }
}

TEST_P(ContactForm, AGoodContactIsThankedAndTheFormEmptied)
{
    const MessageBoxRequest box = send("Ann", "ann@example.com");
    EXPECT_EQ(box.text, "Thank you, Ann. We will write to ann@example.com.");
    EXPECT_EQ(box.style, rt::kMbOk | rt::kMbIconInformation);
    terminal->answer_message_box(rt::kIdOk);
    terminal->wait_for(pending);
    for (const char* name : {"name", "email", "message"})
        EXPECT_EQ(edit(name)->edit_text(), "") << name;
}

TEST_P(ContactForm, EachNewContactOpensAFormOfItsOwn)
{
    terminal->wait_for(terminal->choose("new"));
    const std::vector<TerminalObjectRef> objects = terminal->objects();
    const auto forms = std::count_if(objects.begin(), objects.end(), [](const auto& o) {
        return o->kind() == ObjectKind::MDIChildWindow && o->text() == "New contact" && !o->gone();
    });
    EXPECT_EQ(forms, 2);
}

TEST_P(ContactForm, TheAboutDialogRunsUntilClosedAndItsLicenceBoxIsAnsweredMeanwhile)
{
    EventReply about = terminal->choose("about");
    const TerminalObjectRef dialog = terminal->wait_for_dialog_run();
    EXPECT_EQ(dialog->text(), "About Contact form");

    EventReply licence = terminal->click(terminal->find_in(dialog, ObjectKind::Button, "Licence"));
    const MessageBoxRequest box = terminal->wait_for_message_box();
    EXPECT_EQ(box.caption, "Licence");
    terminal->answer_message_box(rt::kIdOk);
    terminal->wait_for(licence);
    EXPECT_FALSE(about.arrived()) << "the command is answered only when the run has ended";

    terminal->end_dialog_run(rt::Value("Close"));
    EXPECT_TRUE(terminal->wait_for(about).is_nil());
    EXPECT_TRUE(dialog->gone());
}

TEST_P(ContactForm, ClosingAsksFirstNoKeepsTheFrameAndYesEndsTheProgram)
{
    EXPECT_EQ(close_answering(rt::kIdNo), rt::Value(false));
    EXPECT_FALSE(frame->gone());
    EXPECT_EQ(close_answering(rt::kIdYes), rt::Value(true));
    terminal->wait_for_end();
    EXPECT_EQ(server->wait_for_exit(), 0);
}

TEST_P(ContactForm, ExitFromTheMenuAsksTheSameQuestion)
{
    quit();
    EXPECT_TRUE(frame->gone());
}

INSTANTIATE_TEST_SUITE_P(InProcessAndAsProcess, ContactForm,
                         ::testing::Values(Road::InProcess, Road::Process), [](const auto& info) {
                             return info.param == Road::InProcess ? "InProcess" : "Process";
                         });

}  // namespace
