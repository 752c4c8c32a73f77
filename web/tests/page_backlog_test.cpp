// What a page is sent when its server sends much at once, against a scripted server: an
// honest burst reaches a page that reads, in batches; a tree whose snapshot passes the page
// backlog reaches a page that comes back, as one message equal to the mirror's; a page that
// does not read at all is cut off, and its session waits for it as for a dropped page.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "batch_page.h"
#include "mirror_display.h"
#include "page_client.h"
#include "rtserver/client/terminal_protocol.h"
#include "rtserver/transport/frame.h"
#include "scripted_server.h"
#include "server_session.h"  // kMaxHeldPageCommands

namespace {

using namespace web;
using rt::Value;
using web::testing::BatchPage;
using web::testing::GatewayUnderTest;
using web::testing::ScriptedServer;
using web::testing::server_frame;

// An application that builds a window of 20,000 labels at once: more than the page
// backlog (kMaxPageBacklogBytes) of messages, queued faster than one write a turn drains.
constexpr int kLabels = 20000;
constexpr std::size_t kCaptionBytes = 200;
constexpr double kFrame = 1;

constexpr int kFirstLabel = 10;

// The labels, the first `listening` of them listening for clicks, and the main loop.
std::string window_of_labels(int listening = 0)
{
    std::string frames = server_frame({"$RtcFrameWindow", kFrame, "Labels", Value(), Value(), Value(), Value()});
    for (int i = 0; i < kLabels; ++i)
        frames += server_frame({"$RtcLabel", kFirstLabel + i, std::string(kCaptionBytes, 'a' + i % 26)});
    for (int i = 0; i < listening; ++i)
        frames += server_frame({"RegisterEvent", kFirstLabel + i, "lclick"}, {2});
    return frames + server_frame({"Show", kFrame, true}, {2}) +
           rt::frame::encode(rt::frame::kAwaitBit, Value(rt::Array{"#RtcMain"}));
}

bool frame_shown(const Json& m)
{
    return m.value("kind", "") == "shown" && m["tid"] == kFrame && m["visible"] == true;
}

std::size_t count_of(const std::vector<Json>& messages, std::string_view kind)
{
    return static_cast<std::size_t>(
        std::count_if(messages.begin(), messages.end(), [kind](const Json& m) { return m.value("kind", "") == kind; }));
}

// The server writes on a thread of its own, so that a gateway that stops reading from it
// holds up only the server.
class LabelsBurst : public ::testing::Test {
protected:
    void start(int listening = 0)
    {
        gateway = std::make_unique<GatewayUnderTest>(server.port());
        page = std::make_unique<BatchPage>(gateway->port());
        page->attach();
        token = page->wait_for("session")["token"];
        server.accept();
        write_labels(ScriptedServer::kPatience, listening);
    }
    void write_labels(std::chrono::milliseconds patience, int listening = 0)
    {
        written = std::async(std::launch::async, [this, patience, listening] {
            return server.write(window_of_labels(listening), patience);
        });
    }
    void TearDown() override
    {
        if (written.valid())
            written.wait();
    }

    ScriptedServer server;
    std::unique_ptr<GatewayUnderTest> gateway;
    std::unique_ptr<BatchPage> page;
    std::string token;
    std::future<bool> written;
};

TEST_F(LabelsBurst, APageThatReadsIsNotCutOffAndGetsEveryMessageInBatches)
{
    start();
    page->wait_for(frame_shown);
    EXPECT_TRUE(written.get());
    EXPECT_EQ(count_of(page->received(), "created"), static_cast<std::size_t>(kLabels) + 1);
    EXPECT_GT(page->batches(), 0u);
    // What one turn's read from the server makes goes in one batch (a few messages from a
    // read of 1 KiB), not a WebSocket message each.
    EXPECT_LT(page->websocket_messages(), page->received().size() / 2) << "a burst goes in batches";
    EXPECT_FALSE(page->closed());
}

TEST_F(LabelsBurst, APageThatComesBackGetsASnapshotPastThePageBacklogAsOneMessageEqualToTheMirrors)
{
    start();
    page->wait_for(frame_shown);
    ASSERT_TRUE(written.get());
    MirrorDisplay reference([](Json) {});
    rt::client::TerminalProtocol protocol(reference, [](std::string_view) {});
    reference.attach(&protocol);
    protocol.feed(window_of_labels());
    protocol.process();
    const Json expected = reference.snapshot();
    ASSERT_GT(message_text(expected).size(), kMaxPageBacklogBytes);

    BatchPage back(gateway->port());
    back.attach(token);
    const Json snapshot = back.wait_for("snapshot");
    EXPECT_EQ(back.websocket_messages(), 1u);
    EXPECT_EQ(back.received().size(), 1u);
    EXPECT_EQ(snapshot, expected);
    page->wait_for("takenOver");
}

TEST_F(LabelsBurst, AnotherSessionsRoundTripsGoOnWhileAPageStallsInABigSnapshot)
{
    start();
    page->wait_for(frame_shown);
    ASSERT_TRUE(written.get());
    BatchPage stalled(gateway->port(), BatchPage::Reads::Nothing);
    stalled.attach(token);
    page->wait_for("takenOver");

    // Another session, with a button that the server answers by a label each time.
    BatchPage other(gateway->port());
    other.attach();
    other.wait_for("session");
    ScriptedServer other_server;
    other_server.accept_from(server);
    constexpr int kButton = 2;
    ASSERT_TRUE(other_server.write(
        server_frame({"$RtcFrameWindow", kFrame, "Other", Value(), Value(), Value(), Value()}) +
        server_frame({"$RtcButton", kButton, "Go"}) + server_frame({"RegisterEvent", kButton, "lclick"}, {2}) +
        rt::frame::encode(rt::frame::kAwaitBit, Value(rt::Array{"#RtcMain"}))));
    other.wait_for("registered");
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        other.send(Json{{"kind", "click"}, {"tid", kButton}});
        const rt::Array event = other_server.next_message();
        ASSERT_EQ(event.size(), 2u);
        EXPECT_EQ(event[1], Value(kButton));
        const int label = 100 + round;
        ASSERT_TRUE(other_server.write(server_frame({"$RtcLabel", label, "answer"}) + server_frame({"return", Value()})));
        other.wait_for([label](const Json& m) { return m.value("kind", "") == "created" && m["object"]["tid"] == label; });
    }
}

TEST_F(LabelsBurst, CommandsSentWhileTheSnapshotIsWrittenAreCarriedOutAfterItInOrderAndPastTheBoundRefused)
{
    constexpr int kOver = 6;
    constexpr int kClicks = static_cast<int>(kMaxHeldPageCommands) + kOver;
    start(kClicks);
    page->wait_for(frame_shown);
    ASSERT_TRUE(written.get());
    // A page with a small receive buffer that sends its clicks before it reads: its
    // snapshot, far larger than the sockets' buffers, is still being written meanwhile.
    BatchPage back(gateway->port(), BatchPage::Reads::Nothing);
    back.attach(token);
    for (int i = 0; i < kClicks; ++i)
        back.send(Json{{"kind", "click"}, {"tid", kFirstLabel + i}});
    EXPECT_EQ(back.wait_for("snapshot")["objects"].size(), static_cast<std::size_t>(kLabels) + 1);
    EXPECT_EQ(back.websocket_messages(), 1u);
    int refused = 0;
    back.wait_for([&refused](const Json& m) {
        if (m.value("kind", "") == "refused" && m.value("of", "") == "click")
            ++refused;
        return refused == kOver;
    });
    // The server gets the held ones in the order they were sent, each once it has answered
    // the one before.
    for (int i = 0; i < static_cast<int>(kMaxHeldPageCommands); ++i) {
        const rt::Array event = server.next_message();
        ASSERT_EQ(event.size(), 2u);
        EXPECT_EQ(event[1], Value(kFirstLabel + i));
        ASSERT_TRUE(server.write(server_frame({"return", Value()})));
    }
}

TEST_F(LabelsBurst, APageThatDoesNotReadIsCutOffAndItsSessionWaitsForItAsForADroppedPage)
{
    // The silent page takes the session over before the burst, and sends now and then (so
    // that it is not idle). Cut off once a write has made no progress for the page's write
    // time-out, it has dropped, and its session ends after the grace period: the server
    // sees its connection closed.
    GatewaySettings settings;
    settings.grace_period = std::chrono::milliseconds(500);
    settings.page_write_timeout = std::chrono::milliseconds(1000);
    gateway = std::make_unique<GatewayUnderTest>(server.port(), settings);
    page = std::make_unique<BatchPage>(gateway->port());
    page->attach();
    token = page->wait_for("session")["token"];
    server.accept();
    BatchPage silent(gateway->port(), BatchPage::Reads::Nothing);
    silent.attach(token);
    page->wait_for("takenOver");
    const auto patience = settings.page_write_timeout * 10;
    write_labels(patience);
    bool closed = false;
    for (const auto give_up = std::chrono::steady_clock::now() + patience;
         !closed && std::chrono::steady_clock::now() < give_up;) {
        try {
            silent.send(Json{{"kind", "click"}, {"tid", 99999}});
        } catch (const std::exception&) {
            // cut off: nothing more goes
        }
        closed = server.closed_by_gateway(std::chrono::seconds(2));
    }
    EXPECT_TRUE(closed);
    // What the gateway still had for the page arrives once it reads, then the close.
    EXPECT_NO_THROW(silent.wait_for_close());
}

}  // namespace
