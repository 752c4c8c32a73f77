#pragma once
// A browser's HTTP connection: GET (and HEAD) of the page's files, 404 for any other path,
// 405 for any other method, and the upgrade to the page's WebSocket at kSessionPath, only
// from a page of this gateway's own origin.

#include <memory>
#include <optional>
#include <string_view>

#include "net.h"

namespace web {

class Gateway;

// Where the page opens its WebSocket.
inline constexpr std::string_view kSessionPath = "/session";

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    HttpConnection(Gateway& gateway, tcp::socket socket);
    void start() { read(); }
    // Closes the connection at once (the gateway stops); nothing once it was upgraded.
    void cut();

private:
    void read();
    void respond(http::request<http::empty_body>& request);
    void upgrade(http::request<http::empty_body>&& request);
    void write(http::response<http::string_body> response);

    Gateway& m_gateway;
    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::empty_body>> m_parser;
};

}  // namespace web
