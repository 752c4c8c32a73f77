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
#include "page_socket.h"  // kPageWriteTimeout
#include "rtserver/client/terminal_protocol.h"
#include "scripted_server.h"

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

std::string window_of_labels()
{
    std::string frames = server_frame({"$RtcFrameWindow", kFrame, "Labels", Value(), Value(), Value(), Value()});
    for (int i = 0; i < kLabels; ++i)
        frames += server_frame({"$RtcLabel", 10 + i, std::string(kCaptionBytes, 'a' + i % 26)});
    return frames + server_frame({"Show", kFrame, true}, {2});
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
    void start()
    {
        gateway = std::make_unique<GatewayUnderTest>(server.port());
        page = std::make_unique<BatchPage>(gateway->port());
        page->attach();
        token = page->wait_for("session")["token"];
        server.accept();
        write_labels(ScriptedServer::kPatience);
    }
    void write_labels(std::chrono::milliseconds patience)
    {
        written = std::async(std::launch::async, [this, patience] { return server.write(window_of_labels(), patience); });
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
    EXPECT_LT(page->websocket_messages(), page->received().size() / 10) << "a burst goes in batches";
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

TEST_F(LabelsBurst, APageThatDoesNotReadIsCutOffAndItsSessionWaitsForItAsForADroppedPage)
{
    // The silent page takes the session over before the burst, and sends now and then (so
    // that it is not idle). Cut off once a write has made no progress for the page's write
    // time-out, it has dropped, and its session ends after the grace period: the server
    // sees its connection closed.
    GatewaySettings settings;
    settings.grace_period = std::chrono::milliseconds(500);
    gateway = std::make_unique<GatewayUnderTest>(server.port(), settings);
    page = std::make_unique<BatchPage>(gateway->port());
    page->attach();
    token = page->wait_for("session")["token"];
    server.accept();
    BatchPage silent(gateway->port(), BatchPage::Reads::Nothing);
    silent.attach(token);
    page->wait_for("takenOver");
    const auto patience = std::chrono::duration_cast<std::chrono::milliseconds>(kPageWriteTimeout) * 3;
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
