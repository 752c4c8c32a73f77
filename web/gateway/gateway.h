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

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "attach_request.h"
#include "gateway_options.h"
#include "net.h"
#include "page_files.h"
#include "session_table.h"

namespace web {

class HttpConnection;
class PageSocket;
class ServerSession;

class Gateway {
public:
    // Resolves the server's address and listens; throws boost::system::system_error.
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
    // A browser's connection upgraded to the page's WebSocket.
    void open_page(tcp::socket socket, http::request<http::empty_body> upgrade);
    // The page's first message asks for a session.
    void attach(const std::shared_ptr<PageSocket>& page, const AttachRequest& request);
    // The page's WebSocket has gone.
    void page_gone(PageSocket& page);
    // The session's server closed its connection; the page has been told.
    void session_over(SessionId id);
    // One line on standard error. Never with a token: sessions are named by note_name().
    void note(const std::string& text) const;
    std::string note_name(SessionId id) const { return m_table.note_name(id); }

private:
    void accept();
    void arm_expiry();
    void expire();

    asio::io_context& m_io;
    GatewayOptions m_options;
    PageFiles m_files;
    tcp::resolver::results_type m_server;
    tcp::acceptor m_acceptor;
    asio::steady_timer m_expiry;
    SessionTable m_table;
    std::unordered_map<SessionId, std::shared_ptr<ServerSession>> m_sessions;
    // Every page's WebSocket, attached or not yet, and the browsers' HTTP connections: what
    // stop() closes.
    std::unordered_map<AttachmentId, std::weak_ptr<PageSocket>> m_pages;
    std::vector<std::weak_ptr<HttpConnection>> m_http;
    AttachmentId m_next_attachment = 1;
    bool m_stopped = false;
};

}  // namespace web
