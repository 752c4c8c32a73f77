#pragma once
// A browser's HTTP connection: over TLS, its handshake first (within the settings'
// time-out); then every request's Host checked against the allowed host names (421 when
// it names another), GET (and HEAD) of the page's files, 404 for any other path, 405 for
// any other method, and the upgrade to the page's WebSocket at kSessionPath, only from a
// page of this gateway's own origin (403 from another). It holds a place among the
// connections not yet attached until it is upgraded or ends, and says how it progresses.

#include <memory>
#include <optional>
#include <string_view>

#include "browser_stream.h"
#include "net.h"
#include "pending_connections.h"

namespace web {

class Gateway;

// Where the page opens its WebSocket.
inline constexpr std::string_view kSessionPath = "/session";

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    HttpConnection(Gateway& gateway, BrowserStream stream, PendingConnections::Slot slot);
    void start();
    // Closes the connection at once (the gateway stops); nothing once it was upgraded.
    void cut();
    // Gives its place to a new connection, and closes.
    void give_way();

private:
    void handshake();
    void read();
    void respond(http::request<http::empty_body>& request);
    void upgrade(http::request<http::empty_body>&& request);
    void write(http::response<http::string_body> response);
    // The response was the last: TLS says so to the browser, TCP stops sending.
    void finish();

    Gateway& m_gateway;
    BrowserStream m_stream;
    PendingConnections::Slot m_slot;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::empty_body>> m_parser;
    bool m_upgraded = false;  // the stream is the WebSocket's
};

}  // namespace web
