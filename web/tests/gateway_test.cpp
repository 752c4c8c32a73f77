// rtweb's plumbing without a browser: the page's files over HTTP and nothing else, and the
// WebSocket's sessions on the demo's real server in process: the token and the snapshot
// first, a page that comes back with its token to a box still waiting, a wrong token, a
// takeover, the grace period, the bound on sessions, an unreachable server. Who gets a
// place among the pending connections and a new session: admission_test.cpp.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "demo/demo_app.h"
#include "server_link.h"  // kWatchdog
#include "page_client.h"
#include "rtserver/client/server_under_test.h"
#include "rtserver/session/server_program.h"
#include "rtserver/wire.h"
#include "session_token.h"

namespace {

using namespace web;
using web::testing::GatewayUnderTest;
using web::testing::PageClient;

const char kTitle[] = "Remote terminal demo application";

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(GatewayHttp, ServesThePagesFilesAndNothingElse)
{
    GatewayUnderTest gateway(1);  // no session is opened: the server's port is not used
    struct Case {
        http::verb method;
        std::string target;
        unsigned status;
        std::string content_type;
    };
    const Case cases[] = {
        {http::verb::get, "/", 200, "text/html; charset=utf-8"},
        {http::verb::get, "/index.html?reload=1", 200, "text/html; charset=utf-8"},
        {http::verb::get, "/main.js", 200, "text/javascript; charset=utf-8"},
        {http::verb::get, "/page.css", 200, "text/css; charset=utf-8"},
        {http::verb::head, "/boxes.js", 200, "text/javascript; charset=utf-8"},
        {http::verb::get, "/nothing.js", 404, "text/plain; charset=utf-8"},
        {http::verb::get, "/../CMakeLists.txt", 404, "text/plain; charset=utf-8"},
        {http::verb::get, "/%2e%2e/CMakeLists.txt", 404, "text/plain; charset=utf-8"},
        {http::verb::get, "//etc/passwd", 404, "text/plain; charset=utf-8"},
        {http::verb::get, "/session", 404, "text/plain; charset=utf-8"},
        {http::verb::get, "/main.js/", 404, "text/plain; charset=utf-8"},
        {http::verb::post, "/", 405, "text/plain; charset=utf-8"},
        {http::verb::delete_, "/main.js", 405, "text/plain; charset=utf-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const auto reply = web::testing::http_request(gateway.port(), c.method, c.target);
        EXPECT_EQ(reply.status, c.status) << c.target;
        EXPECT_EQ(reply.content_type, c.content_type) << c.target;
    }
    const auto page = web::testing::http_request(gateway.port(), http::verb::get, "/");
    EXPECT_EQ(page.body, file_text(std::string(RT_WEB_PAGE_FOLDER) + "/index.html"));
    EXPECT_NE(page.body.find("main.js"), std::string::npos);
}

TEST(GatewayHttp, TheWebSocketIsOnlyAtItsPathAndOnlyForThePagesOwnOrigin)
{
    GatewayUnderTest gateway(1);
    const std::string own = "http://127.0.0.1:" + std::to_string(gateway.port());
    EXPECT_THROW(PageClient(gateway.port(), "/main.js"), boost::system::system_error);
    EXPECT_THROW(PageClient(gateway.port(), "/session", "http://elsewhere.example"), boost::system::system_error);
    EXPECT_THROW(PageClient(gateway.port(), "/session", "null"), boost::system::system_error);
    EXPECT_NO_THROW(PageClient(gateway.port(), "/session?x", own));
}

TEST(GatewayStop, ClosesEveryBrowsersConnectionAndEndsItsRun)
{
    auto gateway = std::make_unique<GatewayUnderTest>(1);
    web::testing::KeptConnection kept(gateway->port());
    PageClient unattached(gateway->port());
    PageClient refused(gateway->port());
    refused.attach(SessionToken::generate().secret());
    refused.wait_for("refused");
    gateway.reset();  // fails the test when its run does not end
    EXPECT_TRUE(kept.closed_by_peer());
    unattached.wait_for_close();
    EXPECT_TRUE(unattached.received().empty());
}

TEST(GatewaySessions, AFirstMessageThatIsNotAnAttachOrNamesNoSessionIsRefusedAndClosed)
{
    GatewayUnderTest gateway(1);
    const std::string unknown = SessionToken::generate().secret();
    const std::string cases[] = {
        R"({"kind":"attach","token":")" + unknown + "\"}",
        R"({"kind":"attach","token":")" + std::string(64, '0') + "\"}",
        R"({"kind":"attach","token":"short"})",
        R"({"kind":"attach","token":5})",
        R"({"kind":"attach","other":1})",
        R"({"kind":"click","tid":1})",
        R"(not json)",
        R"([{"kind":"attach"}])",
    };
    for (const std::string& text : cases) {
        PageClient page(gateway.port());
        page.send(text);
        const Json refused = page.next();
        EXPECT_EQ(refused["kind"], "refused") << text;
        EXPECT_EQ(refused["of"], "attach") << text;
        EXPECT_EQ(refused.dump().find(unknown), std::string::npos) << "the token is not echoed";
        page.wait_for_close();
        EXPECT_EQ(page.received().size(), 1u) << text;
    }
}

TEST(GatewaySessions, AServerThatCannotBeReachedEndsTheSessionWithLost)
{
    // A port that nothing listens on: claimed by a harness server that is gone again.
    int port = 0;
    {
        auto server = rt::client::ServerUnderTest::run_in_process([](int) { return 0; });
        port = server->port();
        server->wait_for_exit();
    }
    GatewayUnderTest gateway(port);
    PageClient page(gateway.port());
    page.attach();
    EXPECT_EQ(page.next()["kind"], "session");
    EXPECT_EQ(page.next()["kind"], "snapshot");
    const Json lost = page.wait_for("lost");
    EXPECT_EQ(lost["reason"], "the application's server cannot be reached");
    page.wait_for_close();
}

TEST(GatewaySessions, AGatewayOutOfDescriptorsSaysSoInsteadOfBlamingTheServer)
{
    GatewayUnderTest gateway(rt::kDefaultPort);
    PageClient page(gateway.port());
    // Every descriptor but none taken, under a soft limit just above those in use, so that
    // the session's server connection is the first thing that finds none.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    const int lowest_free = dup(0);
    ASSERT_GE(lowest_free, 0);
    close(lowest_free);
    rlimit lowered = before;
    lowered.rlim_cur = static_cast<rlim_t>(lowest_free) + 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> taken;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        taken.push_back(fd);
    const int full = errno;
    page.attach();
    const Json lost = page.wait_for("lost");
    for (const int fd : taken)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &before);
    ASSERT_EQ(full, EMFILE);
    EXPECT_EQ(lost["reason"], "the gateway can open no more connections (its limit on open files)");
    page.wait_for_close();
}

TEST(GatewaySessions, AServerThatListensOnlyAfterTheSessionStartsIsReached)
{
    // The port stays claimed; the "server" is a plain listener that comes 300 ms late.
    const rt::client::PortClaim port = rt::client::claim_loopback_port();
    GatewayUnderTest gateway(port.port());
    PageClient page(gateway.port());
    page.attach();
    EXPECT_EQ(page.next()["kind"], "session");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    const int reuse = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    pollfd waiting{listener, POLLIN, 0};
    EXPECT_EQ(::poll(&waiting, 1, 5000), 1) << "the gateway gave up before the server listened";
    ::close(listener);
}

// The demo's real server in process behind a gateway.
class GatewayDemo : public ::testing::Test {
protected:
    void start(const GatewaySettings& settings = {})
    {
        server = rt::client::ServerUnderTest::run_in_process(
            [](int port) { return rt::run_server_in_process(port, [] { demo::setup_frame(); }); });
        gateway = std::make_unique<GatewayUnderTest>(server->port(), settings);
    }
    // A new session's page, once its frame is shown; sets `token` and `frame`.
    std::unique_ptr<PageClient> open_page()
    {
        auto page = std::make_unique<PageClient>(gateway->port());
        page->attach();
        const Json session = page->next();
        EXPECT_EQ(session["kind"], "session");
        token = session.value("token", "");
        EXPECT_TRUE(SessionToken::parse(token).has_value());
        const Json snapshot = page->next();
        EXPECT_EQ(snapshot["kind"], "snapshot");
        EXPECT_EQ(snapshot["state"], "running");
        for (std::size_t from = 0; frame == 0;) {
            const Json shown = page->wait_for("shown", from);
            from = page->received().size();
            for (const Json& m : page->received()) {
                if (m["kind"] == "created" && m["object"]["tid"] == shown["tid"] &&
                    m["object"]["type"] == "FrameWindow" && shown["visible"] == true)
                    frame = shown["tid"].get<int>();
            }
        }
        return page;
    }
    Json command(const std::string& name) const
    {
        return {{"kind", "command"}, {"tid", frame}, {"command", name}};
    }
    // Answers the next box after `from` with the button, after its text is checked.
    void answer(PageClient& page, std::size_t from, std::string_view text, int button)
    {
        const Json box = page.wait_for("messageBox", from);
        EXPECT_EQ(box["text"], text);
        page.send(Json{{"kind", "answer"}, {"box", box["box"]}, {"button", button}});
    }
    // NOTE: after a "No" the server's reply to the close may still be on its way; a close
    // meanwhile is refused, and the page asks again.
    void close_yes(PageClient& page)
    {
        std::size_t from = page.received().size();
        for (;;) {
            page.send(Json{{"kind", "close"}, {"tid", frame}});
            const Json reply = page.wait_for(
                [](const Json& m) { return m["kind"] == "messageBox" || m["kind"] == "refused"; }, from);
            if (reply["kind"] == "messageBox")
                break;
            from = page.received().size();
        }
        answer(page, from, "Do you want to exit?", rt::kIdYes);
        EXPECT_EQ(page.wait_for("ended", from)["kind"], "ended");
        page.wait_for_close();
        EXPECT_EQ(server->wait_for_exit(), 0);
    }

    std::unique_ptr<rt::client::ServerUnderTest> server;
    std::unique_ptr<GatewayUnderTest> gateway;
    std::string token;
    int frame = 0;
};

TEST_F(GatewayDemo, ANewPageGetsItsTokenAndTheSnapshotThenEveryChangeAndItsCommandsReachTheServer)
{
    start();
    auto page = open_page();
    // What the page was sent builds the frame: its title, its menu.
    bool titled = false, has_menu = false;
    for (const Json& m : page->received()) {
        titled = titled || (m["kind"] == "created" && m["object"]["text"] == kTitle);
        has_menu = has_menu || (m["kind"] == "menu" && m["tid"] == frame);
    }
    EXPECT_TRUE(titled);
    EXPECT_TRUE(has_menu);
    std::size_t from = page->received().size();
    page->send(command("msgbox"));
    answer(*page, from, "Menu command: msgbox", rt::kIdOk);
    EXPECT_EQ(page->wait_for("answered", from)["kind"], "answered");
    // Refused messages are told, and the session goes on.
    from = page->received().size();
    page->send(std::string(R"({"kind":"click","tid":99999})"));
    EXPECT_EQ(page->wait_for("refused", from)["of"], "click");
    page->send(std::string(R"({"kind":"click"})"));
    EXPECT_EQ(page->wait_for("refused", from + 1)["of"], "click");
    // The close question: No keeps the session, Yes ends it.
    from = page->received().size();
    page->send(Json{{"kind", "close"}, {"tid", frame}});
    answer(*page, from, "Do you want to exit?", rt::kIdNo);
    page->wait_for("answered", from);
    close_yes(*page);
}

TEST_F(GatewayDemo, APageThatComesBackWithItsTokenGetsTheCurrentTreeWithTheBoxStillWaiting)
{
    start();
    auto page = open_page();
    const std::size_t from = page->received().size();
    page->send(command("widgets"));
    page->wait_for("dialogRun", from);
    page->send(Json{{"kind", "click"}, {"tid", frame}});
    page->wait_for("messageBox", from);
    // A message past the bound drops the page's WebSocket; the session waits for it.
    page->send(std::string(kMaxPageMessageBytes + 1, ' '));
    page->wait_for_close();

    PageClient back(gateway->port());
    back.attach(token);
    const Json snapshot = back.next();
    ASSERT_EQ(snapshot["kind"], "snapshot");
    ASSERT_EQ(snapshot["waits"].size(), 2u);
    EXPECT_EQ(snapshot["waits"][0]["kind"], "dialogRun");
    const Json box = snapshot["waits"][1];
    EXPECT_EQ(box["kind"], "messageBox");
    EXPECT_EQ(box["text"], "You've pressed mouse button");
    bool has_dialog = false;
    for (const Json& object : snapshot["objects"])
        has_dialog = has_dialog || (object["type"] == "Dialog" && object["tid"] == snapshot["waits"][0]["dialog"]);
    EXPECT_TRUE(has_dialog);
    // It carries on: the box answered, the run ended from the page, the frame closed.
    back.send(Json{{"kind", "answer"}, {"box", box["box"]}, {"button", rt::kIdOk}});
    back.wait_for("answered", 1);
    back.send(Json{{"kind", "endRun"}, {"run", snapshot["waits"][0]["run"]}});
    back.wait_for("destroyed", 1);
    close_yes(back);
}

TEST_F(GatewayDemo, ASecondPageWithTheTokenTakesOverAndTheFirstIsToldAndClosed)
{
    start();
    auto first = open_page();
    PageClient second(gateway->port());
    second.attach(token);
    EXPECT_EQ(second.next()["kind"], "snapshot");
    EXPECT_EQ(first->wait_for("takenOver", first->received().size())["kind"], "takenOver");
    first->wait_for_close();
    // The first page's last words reach no session.
    close_yes(second);
}

TEST_F(GatewayDemo, AfterTheGracePeriodTheServerConnectionIsClosedAndTheTokenNoLongerWorks)
{
    GatewaySettings settings;
    settings.grace_period = std::chrono::milliseconds(300);
    start(settings);
    auto page = open_page();
    page->drop();
    // The server ends as it does when its terminal is lost.
    EXPECT_EQ(server->wait_for_exit(), 1);
    PageClient late(gateway->port());
    late.attach(token);
    const Json refused = late.next();
    EXPECT_EQ(refused["kind"], "refused");
    EXPECT_EQ(refused["of"], "attach");
    late.wait_for_close();
}

TEST_F(GatewayDemo, AnAttachedSessionHoldsNoPlaceAmongThePendingConnections)
{
    GatewaySettings settings;
    settings.max_pending = 2;
    start(settings);
    auto page = open_page();  // attached: holds no place
    // The bound's worth: an HTTP connection that sends nothing, a WebSocket not attached.
    asio::io_context io;
    beast::tcp_stream silent = web::testing::connect_from(io, gateway->port());
    auto unattached = std::make_unique<PageClient>(gateway->port());
    // Neither had to give way: the silent one is open (its end would have come before the
    // WebSocket's handshake was answered).
    pollfd waiting{silent.socket().native_handle(), POLLIN, 0};
    EXPECT_EQ(::poll(&waiting, 1, 0), 0) << "the attached page was counted";
    // The attached session goes on meanwhile.
    std::size_t from = page->received().size();
    page->send(command("msgbox"));
    answer(*page, from, "Menu command: msgbox", rt::kIdOk);
    page->wait_for("answered", from);
    // A page that comes back takes the silent one's place, and the session over.
    PageClient back(gateway->port());
    back.attach(token);
    EXPECT_EQ(back.next()["kind"], "snapshot");
    page->wait_for("takenOver");
    EXPECT_EQ(::poll(&waiting, 1, static_cast<int>(std::chrono::milliseconds(web::testing::kWatchdog).count())), 1);
    close_yes(back);
}

TEST_F(GatewayDemo, AGatewayThatHoldsItsBoundOfSessionsRefusesANewOne)
{
    GatewaySettings settings;
    settings.max_sessions = 1;
    start(settings);
    auto page = open_page();
    PageClient more(gateway->port());
    more.attach();
    const Json refused = more.next();
    EXPECT_EQ(refused["kind"], "refused");
    EXPECT_EQ(refused["of"], "attach");
    more.wait_for_close();
    close_yes(*page);
}

}  // namespace
