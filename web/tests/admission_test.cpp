// Who gets in: browser connections that send nothing, half a request or a WebSocket without
// its attach, from one address, against newcomers from others and a page that comes back
// with its token; new sessions per address, at once and in rate; the Host and Origin that a
// rebinding DNS answer would bring; TCP_NODELAY on the gateway's end of a browser's socket.
// Two "addresses" are two loopback ones: 127.0.0.2 is loopback too on Linux.

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "demo/demo_app.h"
#include "page_client.h"
#include "rtserver/client/server_under_test.h"
#include "rtserver/session/server_program.h"
#include "server_link.h"  // kWatchdog
#include "session_token.h"

namespace {

using namespace web;
using web::testing::GatewayUnderTest;
using web::testing::kWatchdog;
using web::testing::from_source;
using web::testing::with_origin;
using web::testing::PageAddress;
using web::testing::PageClient;

const std::string kAttacker = "127.0.0.2";

// A listener that accepts nothing: each session's server connection is made by the kernel
// and then waits, so that sessions stay open for as long as a test needs them.
class SilentServer {
public:
    SilentServer() : m_claim(rt::client::claim_loopback_port())
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int reuse = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(m_claim.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_fd, 128) != 0)
            throw std::runtime_error("the silent server cannot listen");
    }
    ~SilentServer() { ::close(m_fd); }
    int port() const { return m_claim.port(); }

private:
    rt::client::PortClaim m_claim;
    int m_fd = -1;
};

// A request with the Host given ("" sends none) and the status of its answer.
unsigned status_for_host(unsigned short port, const std::string& host, const std::string& target = "/")
{
    asio::io_context io;
    beast::tcp_stream stream = web::testing::connect_from(io, port);
    http::request<http::empty_body> request(http::verb::get, target, 11);
    if (!host.empty())
        request.set(http::field::host, host);
    request.keep_alive(false);
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    return response.result_int();
}

// Waits (at most the watchdog) until the gateway has closed the connection.
bool closed_by_gateway(beast::tcp_stream& stream)
{
    pollfd waiting{stream.socket().native_handle(), POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(std::chrono::milliseconds(kWatchdog).count())) != 1)
        return false;
    char byte = 0;
    return ::recv(waiting.fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// Open as far as can be seen now: nothing to read, no end.
bool still_open(beast::tcp_stream& stream)
{
    pollfd waiting{stream.socket().native_handle(), POLLIN, 0};
    return ::poll(&waiting, 1, 0) == 0;
}

TEST(GatewayAdmission, TheGatewaysEndOfABrowsersConnectionSendsAtOnce)
{
    GatewayUnderTest gateway(1);
    asio::io_context io;
    beast::tcp_stream browser = web::testing::connect_from(io, gateway.port());
    // Answered: the gateway has set up its end of the connection.
    http::request<http::empty_body> request(http::verb::get, "/", 11);
    request.set(http::field::host, "127.0.0.1:" + std::to_string(gateway.port()));
    http::write(browser, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(browser, buffer, response);
    ASSERT_EQ(response.result_int(), 200u);
    // The gateway's end is a descriptor of this process: the socket whose peer is this one.
    const tcp::endpoint mine = browser.socket().local_endpoint();
    int found = -1, nodelay = -1;
    DIR* fds = ::opendir("/proc/self/fd");
    ASSERT_NE(fds, nullptr);
    while (const dirent* entry = ::readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        if (entry->d_name[0] == '.' || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
            peer.sin_family != AF_INET || ntohs(peer.sin_port) != mine.port())
            continue;
        found = fd;
        socklen_t length = sizeof nodelay;
        ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &length), 0);
    }
    ::closedir(fds);
    ASSERT_GE(found, 0) << "no socket of the gateway's has this connection's port as its peer";
    EXPECT_NE(nodelay, 0) << "Nagle's algorithm holds the gateway's second message back for an acknowledgement";
}

TEST(GatewayAdmission, AnAddressThatHoldsIdleConnectionsKeepsOnlyItsOwnBoundAndNewcomersGetIn)
{
    GatewaySettings settings;
    settings.max_pending = 8;
    settings.max_pending_per_source = 4;
    GatewayUnderTest gateway(1, settings);
    asio::io_context io;
    std::vector<beast::tcp_stream> idle;
    for (int i = 0; i < 20; ++i)
        idle.push_back(web::testing::connect_from(io, gateway.port(), kAttacker));
    // A newcomer from another address is served; a page of another opens its WebSocket.
    EXPECT_EQ(status_for_host(gateway.port(), "127.0.0.1:" + std::to_string(gateway.port())), 200u);
    PageClient page(gateway.port(), from_source("127.0.0.3"));
    page.attach();
    EXPECT_EQ(page.next()["kind"], "session");
    // The attacker's oldest gave their places to its newest: it holds its bound, no more.
    for (std::size_t i = 0; i < idle.size(); ++i) {
        if (i < idle.size() - settings.max_pending_per_source) {
            EXPECT_TRUE(closed_by_gateway(idle[i])) << "idle connection " << i;
        } else {
            EXPECT_TRUE(still_open(idle[i])) << "idle connection " << i;
        }
    }
}

// The demo's real server in process behind a gateway with a small bound of pending
// connections, all of which one address may take.
class GatewayCrowded : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = rt::client::ServerUnderTest::run_in_process(
            [](int port) { return rt::run_server_in_process(port, [] { demo::setup_frame(); }); });
        GatewaySettings settings;
        settings.max_pending = 6;
        settings.max_pending_per_source = 6;
        gateway = std::make_unique<GatewayUnderTest>(server->port(), settings);
    }
    // The bound's worth from the attacker twice over, half silent TCP, half WebSockets that
    // never attach: every place is held by a connection that makes no progress.
    void crowd()
    {
        for (int i = 0; i < 6; ++i) {
            idle.push_back(web::testing::connect_from(io, gateway->port(), kAttacker));
            unattached.push_back(std::make_unique<PageClient>(gateway->port(), from_source(kAttacker)));
        }
    }

    std::unique_ptr<rt::client::ServerUnderTest> server;
    std::unique_ptr<GatewayUnderTest> gateway;
    asio::io_context io;
    std::vector<beast::tcp_stream> idle;
    std::vector<std::unique_ptr<PageClient>> unattached;
};

TEST_F(GatewayCrowded, APageThatComesBackWithItsTokenAttachesWhileIdleConnectionsHoldEveryPlace)
{
    auto page = std::make_unique<PageClient>(gateway->port());
    page->attach();
    const Json session = page->next();
    ASSERT_EQ(session["kind"], "session");
    const std::string token = session["token"];
    page->wait_for("shown");
    page->drop();
    crowd();
    PageClient back(gateway->port());
    back.attach(token);
    const Json snapshot = back.next();
    EXPECT_EQ(snapshot["kind"], "snapshot");
    EXPECT_EQ(snapshot["state"], "running");
    // A newcomer gets in too, and both end well.
    PageClient newcomer(gateway->port());
    newcomer.attach();
    EXPECT_EQ(newcomer.next()["kind"], "session");
    // The attacker's oldest went first: its first silent connections are closed.
    EXPECT_TRUE(closed_by_gateway(idle.front()));
}

TEST(GatewayAdmission, AtTheBoundAKeptConnectionGoesFirstThenTheOneLongestWithoutProgress)
{
    GatewaySettings settings;
    settings.max_pending = 2;
    GatewayUnderTest gateway(1, settings);
    asio::io_context io;
    beast::tcp_stream silent = web::testing::connect_from(io, gateway.port());
    web::testing::KeptConnection kept(gateway.port());  // served once, kept open: younger
    // The kept one gives way, though the silent one is older.
    EXPECT_EQ(web::testing::http_request(gateway.port(), http::verb::get, "/").status, 200u);
    EXPECT_TRUE(kept.closed_by_peer());
    EXPECT_TRUE(still_open(silent));
    // Next, the silent one, not the page that has just opened its WebSocket.
    PageClient page(gateway.port());
    PageClient another(gateway.port());
    EXPECT_TRUE(closed_by_gateway(silent));
    page.attach();
    EXPECT_EQ(page.next()["kind"], "session") << "the page that made progress kept its place";
}

TEST(GatewayAdmission, NewSessionsAreBoundedPerAddressAtOnceAndInRate)
{
    SilentServer server;
    struct Case {
        const char* what;
        std::size_t at_once;
        double burst;
        const char* reason;  // of the refusal of the third
    };
    const Case cases[] = {
        {"two at once", 2, 100, "too many sessions from your address"},
        {"a burst of two", 100, 2, "too many new sessions from your address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GatewaySettings settings;
        settings.max_sessions_per_source = c.at_once;
        settings.new_session_burst = c.burst;
        settings.new_sessions_per_second = 0.001;
        GatewayUnderTest gateway(server.port(), settings);
        std::vector<std::unique_ptr<PageClient>> pages;
        for (int i = 0; i < 2; ++i) {
            pages.push_back(std::make_unique<PageClient>(gateway.port(), from_source(kAttacker)));
            pages.back()->attach();
            EXPECT_EQ(pages.back()->next()["kind"], "session");
        }
        PageClient third(gateway.port(), from_source(kAttacker));
        third.attach();
        const Json refused = third.next();
        EXPECT_EQ(refused["kind"], "refused");
        EXPECT_EQ(refused["of"], "attach");
        EXPECT_TRUE(refused.value("reason", "").starts_with(c.reason)) << refused.dump();
        third.wait_for_close();
        // Another address is not held back.
        PageClient other(gateway.port());
        other.attach();
        EXPECT_EQ(other.next()["kind"], "session");
    }
}

TEST(GatewayAdmission, APageThatComesBackWithItsTokenIsNoNewSession)
{
    SilentServer server;
    GatewaySettings settings;
    settings.max_sessions_per_source = 1;
    settings.new_session_burst = 1;
    settings.new_sessions_per_second = 0.001;
    GatewayUnderTest gateway(server.port(), settings);
    auto page = std::make_unique<PageClient>(gateway.port(), from_source(kAttacker));
    page->attach();
    const Json session = page->next();
    ASSERT_EQ(session["kind"], "session");
    for (int i = 0; i < 3; ++i) {
        page->drop();
        page = std::make_unique<PageClient>(gateway.port(), from_source(kAttacker));
        page->attach(session["token"]);
        EXPECT_EQ(page->next()["kind"], "snapshot") << "coming back " << i;
    }
}

TEST(GatewayAdmission, OnlyTheAllowedHostNamesAreServedAndOnlyTheirOwnPageOpensASession)
{
    GatewayUnderTest gateway(1);
    const std::string port = std::to_string(gateway.port());
    struct Case {
        std::string host;
        unsigned status;
    };
    const Case cases[] = {
        {"127.0.0.1:" + port, 200},
        {"localhost:" + port, 200},
        {"LocalHost.:" + port, 200},
        {"127.0.0.1", 200},
        {"[::1]:" + port, 200},
        {"evil.example:" + port, 421},
        {"evil.example", 421},
        {"localhost.evil.example:" + port, 421},
        {"127.0.0.1.evil.example:" + port, 421},
        {"", 421},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(status_for_host(gateway.port(), c.host), c.status) << c.host;
        EXPECT_EQ(status_for_host(gateway.port(), c.host, "/main.js"), c.status) << c.host;
    }
    // The WebSocket: a rebinding DNS answer brings a foreign name as Origin and Host alike.
    EXPECT_THROW(PageClient(gateway.port(), with_origin("http://evil.example:" + port, "evil.example:" + port)),
                 boost::system::system_error);
    EXPECT_THROW(PageClient(gateway.port(), with_origin("http://localhost:3000", "localhost:" + port)),
                 boost::system::system_error)
        << "another port's page on this host is another origin";
    for (const std::string& host : {"localhost:" + port, "127.0.0.1:" + port}) {
        PageClient page(gateway.port(), with_origin("http://" + host, host));
        page.attach(SessionToken::generate().secret());
        EXPECT_EQ(page.next()["of"], "attach") << host;
    }
}

}  // namespace
