// Finding objects by what the server created them with: an edit by its name, anything by
// kind and caption; the user's typing changes neither.

#include <gtest/gtest.h>

#include "demo/demo_app.h"
#include "rtserver/client/test_terminal.h"
#include "rtserver/session/server_program.h"
#include "support/loopback.h"

namespace {

using namespace rt::client;

TEST(HarnessFind, EditsAreFoundByTheirCreatedNameAndCaptionAfterTyping)
{
    loopback::Watchdog watchdog;
    auto server = ServerUnderTest::run_in_process(
        [](int port) { return rt::run_server_in_process(port, [] { demo::setup_frame(); }); });
    TestTerminal terminal(server->port());
    terminal.wait_for_window("Remote terminal demo application");
    // The widgets dialog: edits ("name", "Arvid") and ("fname", "Tammel"), buttons OK and
    // Cancel in a row below them.
    const EventReply widgets = terminal.choose("widgets");
    const TerminalObjectRef dialog = terminal.wait_for_dialog_run();
    const TerminalObjectRef name = terminal.find_named(dialog, "name");
    const TerminalObjectRef family = terminal.find_named(dialog, "fname");
    // Later lines read through name, so a null one must stop the test here. The inequality matters
    // too: were both lookups to give one edit, the cases could not tell the two apart.
    ASSERT_TRUE(name && family);
    ASSERT_NE(name, family);
    // The typed texts are the two created ones swapped. A search that looked at typed text would
    // find the other edit, so "Arvid" must still give the edit named "name", which now reads
    // "Tammel".
    terminal.type(name, "Tammel");
    terminal.type(family, "Arvid");

    struct Case {
        const char* what;
        TerminalObjectRef found;
        TerminalObjectRef expected;
    };
    // The lookups run while the array is filled, thus after the typing. A null expected value
    // means that the search must find nothing.
    const Case cases[] = {
        {"by name after typing", terminal.find_named(dialog, "name"), name},
        {"a name is matched whole", terminal.find_named(dialog, "nam"), nullptr},
        {"a caption is not a name", terminal.find_named(dialog, "Arvid"), nullptr},
        {"by created text, not typed", terminal.find_in(dialog, ObjectKind::Edit, "Arvid"), name},
        {"by caption prefix", terminal.find_in(dialog, ObjectKind::Edit, "Tam"), family},
        {"the first of a kind", terminal.find_in(dialog, ObjectKind::Edit), name},
        {"kind and caption both", terminal.find_in(dialog, ObjectKind::Button, "Arvid"), nullptr},
        {"a button by caption", terminal.find_in(dialog, ObjectKind::Button, "Cancel"),
         terminal.find_in(dialog, ObjectKind::Button, "Canc")},
        {"nothing outside the container", terminal.find_named(terminal.frame(), "name"), nullptr},
        {"no container", terminal.find_named(nullptr, "name"), nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.found, c.expected) << c.what;
    // The table's Cancel case compares two lookups with each other and would pass if both were
    // null; this rules that out.
    EXPECT_TRUE(terminal.find_in(dialog, ObjectKind::Button, "Cancel"));
    EXPECT_EQ(name->text(), "Tammel") << "what is typed is the edit's text";

    // The widgets event is still unanswered while the dialog runs. Ending the run lets it finish,
    // and its reply is awaited before exit is chosen.
    terminal.end_dialog_run(rt::Value("OK"));
    terminal.wait_for(widgets);
    terminal.choose("exit");
    terminal.wait_for_end();
    EXPECT_EQ(server->wait_for_exit(), 0);
}

}  // namespace
