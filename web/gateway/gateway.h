#pragma once
// The gateway: one io_context on one thread. It listens for browsers, serves the page's
// files over HTTP (http_connection.h) and one WebSocket per page (page_socket.h), and holds
// the sessions: each is one connection to the application's server with its mirror of the
// tree (server_session.h), found by its token in the session table.
//
//     asio::io_context io;
//     Gateway gateway(io, options, PageFiles::load(folder));   // listening from here
//     gateway.start();
//     io.run();                                                // until stop()
//
// A page's first message attaches it: a new session (it is told the token), or the one its
// token names (it is sent the whole tree); a page that presents the token of a session that
// has a page takes it over, and the first page is told and closed. A session whose page has
// gone waits for the grace period, then its server connection is closed. A session whose
// server closes tells its page and goes.
//
// With a certificate and key (GatewayOptions::tls()) every browser connection is TLS: the
// page over HTTPS, its WebSocket over WSS. Every browser connection's socket sends at once
// (TCP_NODELAY): a page's exchanges are of several messages, and each would otherwise wait
// for the browser's delayed acknowledgement. Only the allowed host names are served
// (allowed_hosts.h). Browser connections that have not attached to a session are bounded
// in all and per source address (GatewaySettings::max_pending, max_pending_per_source): at
// a bound the connection longest without progress gives its place to the new one
// (pending_connections.h); when every place is busy answering, the new one is closed as
// soon as it is accepted. Closed rather than left in the listen queue: the kernel completes
// a queued connection's handshake and the browser waits on it with no time-out of ours,
// and the queue would hand us the oldest, likeliest gone; closed, the browser knows at
// once and the page tries again. New sessions are bounded per source address too
// (session_table.h); a page that comes back with its token is never refused by those.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "allowed_hosts.h"
#include "attach_request.h"
#include "browser_stream.h"
#include "gateway_options.h"
#include "net.h"
#include "page_files.h"
#include "pending_connections.h"
#include "session_table.h"

namespace web {

class HttpConnection;
class PageSocket;
class ServerSession;

class Gateway {
public:
    // Reads the certificate and key when given (std::runtime_error naming the file),
    // resolves the server's address and listens (boost::system::system_error).
    Gateway(asio::io_context& io, GatewayOptions options, PageFiles files);
    ~Gateway();
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    // The port browsers connect to (the one chosen when --listen gave 0).
    unsigned short port() const { return m_acceptor.local_endpoint().port(); }
    void start();
    // Closes the listener, every page and every server connection; run() then returns.
    void stop();

    // ---- For the gateway's pieces ----
    const PageFiles& files() const { return m_files; }
    const GatewaySettings& settings() const { return m_options.settings; }
    const AllowedHosts& allowed_hosts() const { return m_allowed_hosts; }
    // Browser connections not yet attached, for tests and notes.
    std::size_t pending() const { return m_pending.taken(); }
    // A browser's connection upgraded to the page's WebSocket, with its pending place.
    void open_page(BrowserStream stream, http::request<http::empty_body> upgrade, PendingConnections::Slot slot);
    // The page's first message asks for a session.
    void attach(const std::shared_ptr<PageSocket>& page, const AttachRequest& request);
    // The page's WebSocket has gone.
    void page_gone(PageSocket& page);
    // The session's server connection has ended (`reason` empty when the server closed
    // it) or could not be made; the page has been told.
    void session_over(SessionId id, const std::string& reason);
    // One line on standard error. Never with a token: sessions are named by note_name().
    void note(const std::string& text) const;
    std::string note_name(SessionId id) const { return m_table.note_name(id); }

private:
    void accept();
    void accepted(tcp::socket socket);
    // A note, once until it passes, that a bound of pending connections was reached.
    void note_crowding(PendingConnections::Crowding crowding, const std::string& source);
    struct Page {
        std::weak_ptr<PageSocket> socket;
        std::string source;  // source_of() its address
    };
    void arm_expiry();
    void expire();

    asio::io_context& m_io;
    GatewayOptions m_options;
    PageFiles m_files;
    std::optional<ssl::context> m_tls;
    tcp::resolver::results_type m_server;
    AllowedHosts m_allowed_hosts;
    tcp::acceptor m_acceptor;
    asio::steady_timer m_accept_retry;
    PendingConnections m_pending;
    bool m_pending_full = false;    // noted once each time the bound is reached
    bool m_source_full = false;     // likewise a source address's bound
    bool m_accept_failing = false;  // noted once until an accept succeeds again
    asio::steady_timer m_expiry;
    SessionTable m_table;
    std::unordered_map<SessionId, std::shared_ptr<ServerSession>> m_sessions;
    // Every page's WebSocket, attached or not yet, and the browsers' HTTP connections: what
    // stop() closes.
    std::unordered_map<AttachmentId, Page> m_pages;
    std::vector<std::weak_ptr<HttpConnection>> m_http;
    AttachmentId m_next_attachment = 1;
    bool m_stopped = false;
};

}  // namespace web
