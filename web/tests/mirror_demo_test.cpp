// The mirror on the demo application's real server, run in this process: the tour a page
// makes, and a page that comes back in the middle of a dialog run with a box inside it and
// carries on from the snapshot alone.

#include <gtest/gtest.h>

#include "demo/demo_app.h"
#include "rtserver/client/server_under_test.h"
#include "rtserver/session/server_program.h"
#include "rtserver/wire.h"
#include "server_link.h"

namespace {

using namespace web;
using web::testing::ServerLink;

const char kTitle[] = "Remote terminal demo application";

// The first object in the snapshot of the type whose text starts with `text`; null when none.
Json find(const Json& snapshot, std::string_view type, std::string_view text = {})
{
    for (const Json& object : snapshot["objects"]) {
        if (object["type"] == type && object["text"].get<std::string>().starts_with(text))
            return object;
    }
    return nullptr;
}

int tid(const Json& object)
{
    return object.is_null() ? 0 : object["tid"].get<int>();
}

class MirrorDemo : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = rt::client::ServerUnderTest::run_in_process(
            [](int port) { return rt::run_server_in_process(port, [] { demo::setup_frame(); }); });
        link = std::make_unique<ServerLink>(server->port());
        // The frame is shown last in the setup.
        link->wait_until([&] {
            const Json object = find(link->mirror().snapshot(), "FrameWindow", kTitle);
            frame = !object.is_null() && object["shown"].get<bool>() ? tid(object) : 0;
            return frame != 0;
        }, "the frame shown");
    }
    // Carries out a page message that must be accepted.
    void page(const std::string& text)
    {
        const std::string refusal = link->page(text);
        ASSERT_EQ(refusal, "") << text;
    }
    void choose(const std::string& command)
    {
        page(R"({"kind":"command","tid":)" + std::to_string(frame) + R"(,"command":")" + command + "\"}");
    }
    // The next box from now on, answered with the button after its text is checked.
    void answer_box(std::string_view text, int button)
    {
        const Json box = link->wait_for("messageBox", mark);
        mark = link->sent().size();
        EXPECT_EQ(box["text"], text);
        page(R"({"kind":"answer","box":)" + box["box"].dump() + R"(,"button":)" + std::to_string(button) + "}");
    }
    void wait_until_no_event_in_flight()
    {
        link->wait_until([&] {
            const auto& waits = link->protocol().waits();
            return waits.events_in_flight() == 0 && waits.queued_events() == 0;
        }, "the replies to the events");
    }
    void close_yes()
    {
        page(R"({"kind":"close","tid":)" + std::to_string(frame) + "}");
        answer_box("Do you want to exit?", rt::kIdYes);
        link->wait_for_close();
        EXPECT_EQ(link->sent().back()["kind"], "ended");
        EXPECT_EQ(server->wait_for_exit(), 0);
    }

    std::unique_ptr<rt::client::ServerUnderTest> server;
    std::unique_ptr<ServerLink> link;
    int frame = 0;
    std::size_t mark = 0;  // messages already looked at
};

TEST_F(MirrorDemo, TheFrameArrivesWithItsMenuAndClientInTheOrderThePageBuildsThem)
{
    const Json snapshot = link->mirror().snapshot();
    const Json frame_object = find(snapshot, "FrameWindow");
    ASSERT_FALSE(frame_object.is_null());
    EXPECT_EQ(frame_object["events"], Json::array({"lclick", "close", "command"}));
    EXPECT_TRUE(frame_object["shown"].get<bool>());
    const Json client = find(snapshot, "MDIClientWindow");
    ASSERT_FALSE(client.is_null());
    EXPECT_EQ(client["creator"], frame);
    EXPECT_EQ(frame_object["children"][0]["tid"], tid(client));
    bool has_about = false;
    for (const Json& menu : frame_object["menus"])
        for (const Json& item : menu["items"])
            has_about = has_about || item.value("command", "") == "about";
    EXPECT_TRUE(has_about);
    // Each object is created before anything refers to it.
    std::set<int> known;
    for (const Json& m : link->sent()) {
        if (m["kind"] == "created") {
            known.insert(m["object"]["tid"].get<int>());
        } else if (m.contains("tid")) {
            EXPECT_TRUE(known.count(m["tid"].get<int>())) << m.dump();
        }
    }
    choose("exit");
    link->wait_for_close();
    EXPECT_EQ(server->wait_for_exit(), 0);
}

TEST_F(MirrorDemo, EveryMenuCommandTheBoxesAndTheCloseQuestionAnsweredNoThenYes)
{
    page(R"({"kind":"click","tid":)" + std::to_string(frame) + "}");
    answer_box("You've pressed mouse button", rt::kIdOk);
    choose("about");
    const Json about = link->wait_for("messageBox", mark);
    EXPECT_EQ(about["caption"], "Remote terminal");
    EXPECT_EQ(about["icon"], "information");
    answer_box(about["text"].get<std::string>(), rt::kIdOk);
    choose("msgbox");
    answer_box("Menu command: msgbox", rt::kIdOk);

    choose("mdichild");
    link->wait_until([&] {
        const Json child = find(link->mirror().snapshot(), "MDIChildWindow", "MDI child ");
        return !child.is_null() && child["shown"].get<bool>();
    }, "the MDI child shown");
    const Json hello = find(link->mirror().snapshot(), "Edit", "Hello");
    ASSERT_FALSE(hello.is_null());
    // Typing reaches the terminal's edit, as the server would "Get" it, in Latin-1.
    page(R"({"kind":"text","tid":)" + std::to_string(tid(hello)) + R"(,"text":"H\u00e9"})");
    EXPECT_EQ(link->protocol().objects().find(tid(hello))->edit_text(), "H\xe9");
    // A page that comes back finds what was typed.
    EXPECT_EQ(find(link->mirror().snapshot(), "Edit", "H\xc3\xa9")["editText"], "H\xc3\xa9");
    EXPECT_EQ(find(link->mirror().snapshot(), "MDIChildWindow")["shown"], true);

    choose("layout");
    // Shown last, once it listens for "close": a close box before that closes it at once.
    link->wait_until([&] {
        const Json dialog = find(link->mirror().snapshot(), "Dialog", "Layout test");
        return !dialog.is_null() && dialog["shown"].get<bool>();
    }, "the layout test shown");
    const int layout = tid(find(link->mirror().snapshot(), "Dialog", "Layout test"));
    mark = link->sent().size();
    page(R"({"kind":"close","tid":)" + std::to_string(layout) + "}");
    const Json destroyed = link->wait_for("destroyed", mark);
    EXPECT_EQ(destroyed["tids"][0], layout);
    EXPECT_GT(destroyed["tids"].size(), 10u) << "the dialog goes with its rows of buttons";
    EXPECT_TRUE(find(link->mirror().snapshot(), "Dialog", "Layout test").is_null());

    // The close question: No keeps the frame, Yes ends the application.
    page(R"({"kind":"close","tid":)" + std::to_string(frame) + "}");
    mark = link->sent().size() - 1;
    answer_box("Do you want to exit?", rt::kIdNo);
    wait_until_no_event_in_flight();
    EXPECT_FALSE(find(link->mirror().snapshot(), "FrameWindow").is_null());
    close_yes();
}

TEST_F(MirrorDemo, APageThatComesBackDuringADialogRunWithABoxInsideItCarriesOnFromTheSnapshot)
{
    choose("widgets");
    link->wait_for("dialogRun", 0);
    page(R"({"kind":"click","tid":)" + std::to_string(frame) + "}");
    link->wait_for("messageBox", 0);

    // The page goes; what it is sent meanwhile is lost to it. The page that comes back
    // knows only the snapshot.
    const Json snapshot = link->mirror().snapshot();
    const Json& waits = snapshot["waits"];
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_EQ(waits[0]["kind"], "dialogRun");
    EXPECT_EQ(waits[1]["kind"], "messageBox");
    EXPECT_EQ(waits[1]["text"], "You've pressed mouse button");
    EXPECT_EQ(waits[1]["buttons"], Json::parse(R"([{"id":1,"caption":"OK"}])"));
    const Json dialog = find(snapshot, "Dialog", "Widgets test");
    ASSERT_FALSE(dialog.is_null());
    EXPECT_EQ(waits[0]["dialog"], tid(dialog));
    const Json name = find(snapshot, "Edit", "Arvid");
    ASSERT_FALSE(name.is_null());
    EXPECT_EQ(name["editText"], "Arvid");

    mark = link->sent().size();
    page(R"({"kind":"answer","box":)" + waits[1]["box"].dump() + R"(,"button":1})");
    // The click's reply comes; the widgets command's waits for the end of the run.
    link->wait_until([&] { return link->protocol().waits().events_in_flight() == 1; }, "the click's reply");
    // The box's answer went out; the run goes on until the page ends it with the dialog's
    // OK button, which nothing on the server listens to.
    EXPECT_EQ(link->mirror().snapshot()["waits"].size(), 1u);
    const int ok = tid(find(link->mirror().snapshot(), "Button", "OK"));
    page(R"({"kind":"endRun","run":)" + waits[0]["run"].dump() + R"(,"button":)" + std::to_string(ok) + "}");
    const Json destroyed = link->wait_for("destroyed", mark);
    EXPECT_EQ(destroyed["tids"][0], tid(dialog)) << "the server destroys the dialog after its run";
    wait_until_no_event_in_flight();
    EXPECT_TRUE(link->mirror().snapshot()["waits"].empty());
    close_yes();
}

// The page's Esc in a run is the dialog's close box: the run ends with nil and the dialog
// stays the server's, which reads it and then destroys it.
TEST_F(MirrorDemo, EscInTheWidgetsRunEndsTheRunAndTheServerStillDestroysTheDialog)
{
    choose("widgets");
    const int dialog = link->wait_for("dialogRun", 0)["dialog"].get<int>();
    mark = link->sent().size();
    page(R"({"kind":"close","tid":)" + std::to_string(dialog) + "}");
    EXPECT_EQ(link->wait_for("destroyed", mark)["tids"][0], dialog);
    wait_until_no_event_in_flight();
    for (std::size_t i = mark; i < link->sent().size(); ++i)
        EXPECT_NE(link->sent()[i]["kind"], "problem") << link->sent()[i].dump();
    EXPECT_TRUE(link->mirror().snapshot()["waits"].empty());
    close_yes();
}

}  // namespace
