#pragma once
// A test's connection from a mirror to a server: the client library's protocol over a
// loopback TCP socket (Boost.Asio, as the gateway uses), with every message the mirror
// sends for the page kept in order. Every wait has a watchdog and throws when it runs out.

#include <chrono>
#include <functional>
#include <string>
#include <utility>  // NOTE: Boost 1.74's asio/awaitable.hpp uses std::exchange without it
#include <vector>

#include <boost/asio.hpp>

#include "mirror_display.h"
#include "rtserver/client/terminal_protocol.h"

namespace web::testing {

inline constexpr std::chrono::seconds kWatchdog{15};

class ServerLink {
public:
    // Connects to 127.0.0.1:port, retrying while the server starts.
    explicit ServerLink(int port);
    ~ServerLink();

    MirrorDisplay& mirror() { return m_mirror; }
    rt::client::TerminalProtocol& protocol() { return m_protocol; }
    // Every message for the page so far.
    const std::vector<Json>& sent() const { return m_sent; }

    // Reads from the server until the condition holds; std::runtime_error naming `what`
    // when it does not within the watchdog, or when the session ends first.
    void wait_until(const std::function<bool()>& condition, const std::string& what);
    // Until a message of the kind arrives after the first `from` messages; returns it.
    Json wait_for(std::string_view kind, std::size_t from);
    // Until the server has closed the connection.
    void wait_for_close();
    // Reads a page message and carries it out (parse_page_message, then the mirror).
    // Returns the refusal's reason, empty when it was carried out.
    std::string page(std::string_view text);

private:
    // Reads once, for at most `left`; false when nothing came.
    bool pump(std::chrono::steady_clock::duration left);

    boost::asio::io_context m_io;
    boost::asio::ip::tcp::socket m_socket{m_io};
    std::vector<Json> m_sent;
    MirrorDisplay m_mirror;
    rt::client::TerminalProtocol m_protocol;
    bool m_closed = false;
};

}  // namespace web::testing
