#pragma once
// One session's connection to the application's server: the client library's protocol on
// an Asio socket, the mirror of the tree, and the gate for what the page sends. The page is
// optional: while it is away, the server's changes are applied to the tree and a page that
// comes back is sent the whole of it.

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input_gate.h"
#include "mirror_display.h"
#include "net.h"
#include "rtserver/client/terminal_protocol.h"
#include "session_table.h"

namespace web {

class Gateway;
class PageSocket;

class ServerSession : public std::enable_shared_from_this<ServerSession> {
public:
    ServerSession(Gateway& gateway, asio::io_context& io, SessionId id, const GatewaySettings& settings);

    // Connects, trying again while the server is refused (a server started just before
    // the gateway may not listen yet, as for the terminal) for up to kConnectRetryTime.
    void connect(const tcp::resolver::results_type& server);
    // A page attaches: a new one is told the token (`token`), then every page is sent the
    // whole tree and from then on every change.
    void attach(const std::shared_ptr<PageSocket>& page, const std::optional<std::string>& token);
    void detach() { m_page.reset(); }
    // A message from the page, untrusted.
    void from_page(std::string_view text);
    // The gateway ends the session: the server connection is closed, and the server ends as
    // it does when a terminal is lost.
    void close();

private:
    static constexpr std::chrono::milliseconds kConnectRetryTime{3000};
    static constexpr std::chrono::milliseconds kConnectRetryInterval{100};

    void try_connect(std::chrono::steady_clock::time_point give_up);
    void read();
    void write(std::string_view frame);
    void write_next();
    void over(const std::string& reason);
    void to_page(const Json& message);

    Gateway& m_gateway;
    SessionId m_id;
    tcp::socket m_socket;
    tcp::resolver::results_type m_server;
    asio::steady_timer m_retry;
    MirrorDisplay m_mirror;
    rt::client::TerminalProtocol m_protocol;  // after the mirror: it goes first
    InputGate m_gate;
    std::weak_ptr<PageSocket> m_page;
    std::deque<std::string> m_out;
    bool m_writing = false;
    bool m_over = false;
};

}  // namespace web
