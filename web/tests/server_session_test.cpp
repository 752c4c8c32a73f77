// A session whose server breaks its stream or whose tree passes the session's bounds: the
// page is told why, the server's connection is closed (the server ends as when its terminal
// is lost), and nothing more of the server's is read.

#include <gtest/gtest.h>

#include "batch_page.h"
#include "mirror_display.h"
#include "page_client.h"
#include "rtserver/client/terminal_protocol.h"
#include "rtserver/transport/frame.h"
#include "scripted_server.h"

namespace {

using namespace web;
using rt::Value;
using web::testing::BatchPage;
using web::testing::GatewayUnderTest;
using web::testing::ScriptedServer;
using web::testing::server_frame;

std::string frame_window(double tid)
{
    return server_frame({"$RtcFrameWindow", tid, "Hostile", Value(), Value(), Value(), Value()});
}

std::string labels(int count, std::size_t text_bytes)
{
    std::string frames;
    for (int i = 0; i < count; ++i)
        frames += server_frame({"$RtcLabel", 10 + i, std::string(text_bytes, 'a')});
    return frames;
}

TEST(ServerSessionEnds, AFrameHeaderPastTheTransportsBoundEndsTheSessionAndWhatFollowsIsNotRead)
{
    ScriptedServer server;
    GatewayUnderTest gateway(server.port());
    BatchPage page(gateway.port());
    page.attach();
    server.accept();
    ASSERT_TRUE(server.write(frame_window(1)));
    page.wait_for("created");

    std::string header;
    rt::frame::append_le32(header, rt::frame::kMaxBodyLength + 1);
    ASSERT_TRUE(server.write(header));
    // Far more than the sockets' buffers hold: a gateway that read on would take it all.
    constexpr std::size_t kFlood = 64 * 1024 * 1024;
    const std::string chunk(1024 * 1024, 'x');
    std::size_t sent = 0;
    while (sent < kFlood && server.write(chunk))
        sent += chunk.size();
    EXPECT_LT(sent, kFlood) << "the gateway read on after the stream was lost";

    const Json lost = page.wait_for("lost");
    EXPECT_EQ(lost["reason"], "frame body length " + std::to_string(rt::frame::kMaxBodyLength + 1) +
                                  " exceeds the limit of " + std::to_string(rt::frame::kMaxBodyLength) + " bytes");
    page.wait_for_close();
    EXPECT_TRUE(server.closed_by_gateway());
}

TEST(ServerSessionEnds, ATreePastEitherOfTheSessionsBoundsEndsTheSessionWithTheMirrorsReason)
{
    struct Case {
        const char* what;
        std::size_t max_objects;
        std::size_t max_bytes;
        std::string frames;
    };
    const Case cases[] = {
        {"objects", 50, kDefaultMaxSessionBytes, frame_window(1) + labels(60, 4)},
        {"bytes", kDefaultMaxSessionObjects, 4096, frame_window(1) + labels(3, 2000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GatewaySettings settings;
        settings.max_session_objects = c.max_objects;
        settings.max_session_bytes = c.max_bytes;
        // The reason the page is to be given: the mirror's own, for the same tree.
        MirrorDisplay reference([](Json) {}, settings);
        rt::client::TerminalProtocol protocol(reference, [](std::string_view) {});
        reference.attach(&protocol);
        protocol.feed(c.frames);
        protocol.process();
        const auto reason = reference.bound_passed();
        ASSERT_TRUE(reason.has_value());

        ScriptedServer server;
        GatewayUnderTest gateway(server.port(), settings);
        BatchPage page(gateway.port());
        page.attach();
        server.accept();
        // The gateway may close the connection before the last of it is written.
        (void)server.write(c.frames);
        EXPECT_EQ(page.wait_for("lost")["reason"], *reason);
        page.wait_for_close();
        EXPECT_TRUE(server.closed_by_gateway());
    }
}

}  // namespace
