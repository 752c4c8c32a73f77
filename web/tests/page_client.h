#pragma once
// A test's gateway and its browsers without a browser: the gateway runs on a thread of its
// own, as rtweb runs it, and each PageClient is a page's HTTP requests and WebSocket from
// Boost.Beast, with every message it receives kept in order (a batch, a JSON array, as its
// messages one by one, as the page takes it); TlsPageClient is the same over TLS. Every
// wait has a watchdog and throws when it runs out.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser_stream.h"
#include "gateway.h"
#include "tree_json.h"

namespace web::testing {

// The gateway's certificate and key, for a gateway with TLS.
struct GatewayTlsFiles {
    std::filesystem::path certificate;
    std::filesystem::path key;
};

// A browser's TLS: it trusts the CA's file and checks that the gateway is "localhost".
ssl::context browser_tls_context(const std::filesystem::path& ca);

// The gateway on its thread, listening on a free loopback port.
class GatewayUnderTest {
public:
    GatewayUnderTest(int server_port, const GatewaySettings& settings = {}, const GatewayTlsFiles* tls = nullptr);
    ~GatewayUnderTest();
    unsigned short port() const { return m_port; }

private:
    asio::io_context m_io{1};
    std::unique_ptr<Gateway> m_gateway;
    unsigned short m_port = 0;
    std::thread m_thread;
};

struct HttpReply {
    unsigned status = 0;
    std::string content_type;
    std::string body;
};
// One request on a connection of its own; over TLS with `tls`.
HttpReply http_request(unsigned short port, http::verb method, const std::string& target,
                       ssl::context* tls = nullptr);

// An HTTP connection that the gateway keeps open after one request (keep-alive).
class KeptConnection {
public:
    explicit KeptConnection(unsigned short port);
    // Waits (at most the watchdog) until the gateway closes it; false when it did not.
    bool closed_by_peer();

private:
    asio::io_context m_io;
    beast::tcp_stream m_stream;
};

// How a page reaches the gateway, beyond the defaults: from which local address (a second
// "host": 127.0.0.2 is loopback too), with which Host header, and of which origin.
struct PageAddress {
    std::string path = "/session";
    std::string origin;  // "": none sent
    std::string host;    // "": 127.0.0.1:PORT
    std::string source;  // "": the system's choice (127.0.0.1)
};

// A page's WebSocket from another loopback address.
inline PageAddress from_source(std::string source)
{
    PageAddress address;
    address.source = std::move(source);
    return address;
}
// A page's WebSocket with these Origin and Host headers.
inline PageAddress with_origin(std::string origin, std::string host)
{
    PageAddress address;
    address.origin = std::move(origin);
    address.host = std::move(host);
    return address;
}

// A plain TCP connection to the gateway from `source` ("": the system's choice), that sends
// nothing by itself.
beast::tcp_stream connect_from(asio::io_context& io, unsigned short port, const std::string& source = {});

// Stream: PlainStream or TlsStream.
template <class Stream>
class BasicPageClient {
public:
    // As below, with the address's path, origin, Host and source.
    BasicPageClient(unsigned short port, const PageAddress& address, ssl::context* tls = nullptr);
    // Opens the WebSocket at `path`, as a page of `origin` ("" sends none); throws when the
    // handshake fails. A TlsStream needs `tls`.
    explicit BasicPageClient(unsigned short port, const std::string& path = "/session",
                             const std::string& origin = "", ssl::context* tls = nullptr);
    ~BasicPageClient();

    // Sends a text message.
    void send(const std::string& text);
    void send(const Json& message) { send(message.dump()); }
    // {"kind": "attach"} with the token, or without one when empty.
    void attach(const std::string& token = {});

    // Every message received so far.
    const std::vector<Json>& received() const { return m_received; }
    // The next message (the oldest not yet taken by next()).
    Json next();
    // Until a message of the kind arrives at or after the first `from`; returns it.
    Json wait_for(std::string_view kind, std::size_t from = 0);
    // Until a message for which `wanted` holds arrives at or after the first `from`.
    Json wait_for(const std::function<bool(const Json&)>& wanted, std::size_t from = 0);
    // Until the gateway has closed the WebSocket.
    void wait_for_close();
    bool closed() const { return m_closed; }
    // Drops the connection without a word, as a network does.
    void drop();

private:
    void open(unsigned short port, const PageAddress& address, ssl::context* tls);
    // Reads one message, for at most the watchdog; false when the WebSocket closed.
    bool read_one();

    asio::io_context m_io;
    std::unique_ptr<websocket::stream<Stream>> m_ws;
    beast::flat_buffer m_buffer;
    std::vector<Json> m_received;
    std::size_t m_taken = 0;
    bool m_closed = false;
};

using PageClient = BasicPageClient<PlainStream>;
using TlsPageClient = BasicPageClient<TlsStream>;

}  // namespace web::testing
