#include "http_connection.h"

#include <chrono>

#include "gateway.h"

namespace web {

namespace {

// A request's header, at most; the page's requests are a few hundred bytes.
constexpr std::uint32_t kMaxRequestHeaderBytes = 8 * 1024;
// A browser that sends no whole request this long is cut off.
constexpr std::chrono::seconds kRequestTimeout{30};

std::string_view view(beast::string_view text)
{
    return {text.data(), text.size()};
}

std::string_view path_of(beast::string_view whole)
{
    const std::string_view target = view(whole);
    return target.substr(0, target.find('?'));
}

// The page's WebSocket only from a page this gateway served: a browser names the page's
// origin, which must hold the host the request was sent to (a foreign site could otherwise
// open sessions with the browser's own reach to this gateway).
bool same_origin(const http::request<http::empty_body>& request)
{
    const auto origin = request.find(http::field::origin);
    if (origin == request.end())
        return true;  // not from a browser's page
    const std::string_view value = view(origin->value());
    const auto scheme_end = value.find("://");
    const auto host = request.find(http::field::host);
    return scheme_end != std::string_view::npos && host != request.end() &&
           value.substr(scheme_end + 3) == view(host->value());
}

}  // namespace

HttpConnection::HttpConnection(Gateway& gateway, tcp::socket socket)
    : m_gateway(gateway), m_stream(std::move(socket))
{
}

void HttpConnection::read()
{
    m_parser.emplace();
    m_parser->header_limit(kMaxRequestHeaderBytes);
    m_parser->body_limit(0);
    m_stream.expires_after(kRequestTimeout);
    http::async_read(m_stream, m_buffer, *m_parser,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                         if (error) {
                             beast::error_code ignored;
                             self->m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
                             return;
                         }
                         http::request<http::empty_body> request = self->m_parser->release();
                         if (websocket::is_upgrade(request) && path_of(request.target()) == kSessionPath &&
                             same_origin(request))
                             self->upgrade(std::move(request));
                         else
                             self->respond(request);
                     });
}

void HttpConnection::upgrade(http::request<http::empty_body>&& request)
{
    m_stream.expires_never();  // the WebSocket keeps its own times
    m_gateway.open_page(m_stream.release_socket(), std::move(request));
}

void HttpConnection::cut()
{
    beast::error_code ignored;
    m_stream.socket().close(ignored);
}

void HttpConnection::respond(http::request<http::empty_body>& request)
{
    http::response<http::string_body> response;
    response.version(request.version());
    response.keep_alive(request.keep_alive());
    response.set(http::field::server, "rtweb");
    response.set(http::field::cache_control, "no-cache");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Content-Security-Policy",
                 "default-src 'self'; connect-src 'self'; frame-ancestors 'none'");
    response.set("Referrer-Policy", "no-referrer");
    const bool get = request.method() == http::verb::get;
    const PageFile* file = m_gateway.files().find(path_of(request.target()));
    if (!get && request.method() != http::verb::head) {
        response.result(http::status::method_not_allowed);
        response.set(http::field::allow, "GET, HEAD");
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.body() = "Only GET and HEAD.\n";
    } else if (websocket::is_upgrade(request) || !file) {
        // NOTE: an upgrade elsewhere, or from a foreign origin, is refused as not found.
        response.result(http::status::not_found);
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.body() = "Not found.\n";
    } else {
        response.result(http::status::ok);
        response.set(http::field::content_type, file->content_type);
        response.body() = file->body;
    }
    response.prepare_payload();
    if (request.method() == http::verb::head)
        response.body().clear();  // the length of the body, without it
    write(std::move(response));
}

void HttpConnection::write(http::response<http::string_body> response)
{
    auto message = std::make_shared<http::response<http::string_body>>(std::move(response));
    http::async_write(m_stream, *message,
                      [self = shared_from_this(), message](beast::error_code error, std::size_t) {
                          if (!error && message->keep_alive()) {
                              self->read();
                              return;
                          }
                          beast::error_code ignored;
                          self->m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
                      });
}

}  // namespace web
