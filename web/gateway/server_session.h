#pragma once
// One session's connection to the application's server: the client library's protocol on
// an Asio socket, the mirror of the tree, and the gate for what the page sends. The page is
// optional: while it is away, the server's changes are applied to the tree and a page that
// comes back is sent the whole of it.
//
// A session reads from its server only while its page keeps up (PageSocket::behind) and
// while no snapshot is being written: a snapshot is built piece by piece as the page takes
// it (snapshot_writer.h), from a tree that must not change meanwhile, so the page's
// commands are held until it is written, in order, up to kMaxHeldPageCommands. The session ends
// as when its terminal is lost once the server's stream cannot be read on (a frame past
// the transport's bound) or the tree passes the settings' bounds; its page is told why.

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

// The page's commands held while a snapshot is written, at most; an honest page sends a few
// in that time, and one past these is refused.
inline constexpr std::size_t kMaxHeldPageCommands = 64;

class ServerSession : public std::enable_shared_from_this<ServerSession> {
public:
    ServerSession(Gateway& gateway, asio::io_context& io, SessionId id, const GatewaySettings& settings);

    // Connects, trying again while the server is refused (a server started just before
    // the gateway may not listen yet, as for the terminal) for up to kConnectRetryTime.
    void connect(const tcp::resolver::results_type& server);
    // A page attaches: a new one is told the token (`token`), then every page is sent the
    // whole tree and from then on every change.
    void attach(const std::shared_ptr<PageSocket>& page, const std::optional<std::string>& token);
    void detach();
    // A message from the page, untrusted.
    void from_page(std::string_view text);
    // The page that was behind has caught up.
    void page_caught_up();
    // The gateway ends the session: the server connection is closed, and the server ends as
    // it does when a terminal is lost.
    void close();

private:
    static constexpr std::chrono::milliseconds kConnectRetryTime{3000};
    static constexpr std::chrono::milliseconds kConnectRetryInterval{100};
    class SnapshotStream;

    void try_connect(std::chrono::steady_clock::time_point give_up);
    void read();
    // Reads again if it stopped and may now.
    void resume_reading();
    bool may_read() const;
    // The last snapshot being written is done (or dropped with its page).
    void snapshot_finished();
    void carry_out(const PageCommand& command);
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
    std::deque<PageCommand> m_held;  // the page's commands while a snapshot is written
    std::size_t m_snapshots = 0;     // being written
    bool m_connected = false;
    bool m_reading = false;          // a read waits for the socket, or is being carried out
    bool m_writing = false;
    bool m_over = false;
};

}  // namespace web
