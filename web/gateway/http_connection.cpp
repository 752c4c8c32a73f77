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
// open sessions with the browser's own reach to this gateway). A gateway with TLS serves
// its page over https only; a plain one may stand behind a front that ends TLS, so its
// page's origin may have either scheme.
bool same_origin(const http::request<http::empty_body>& request, bool tls)
{
    const auto origin = request.find(http::field::origin);
    if (origin == request.end())
        return true;  // not from a browser's page
    const std::string_view value = view(origin->value());
    const auto scheme_end = value.find("://");
    const auto host = request.find(http::field::host);
    if (scheme_end == std::string_view::npos || host == request.end())
        return false;
    const std::string_view scheme = value.substr(0, scheme_end);
    const bool scheme_fits = scheme == "https" || (!tls && scheme == "http");
    return scheme_fits && value.substr(scheme_end + 3) == view(host->value());
}

}  // namespace

HttpConnection::HttpConnection(Gateway& gateway, BrowserStream stream, PendingConnections::Slot slot)
    : m_gateway(gateway), m_stream(std::move(stream)), m_slot(std::move(slot))
{
}

void HttpConnection::start()
{
    if (std::holds_alternative<TlsStream>(m_stream))
        handshake();
    else
        read();
}

void HttpConnection::handshake()
{
    // NOTE: a browser that fails the handshake, or stalls in it, costs its own connection
    // and its place among the pending ones until the time-out, nothing else.
    tcp_layer(m_stream).expires_after(m_gateway.settings().tls_handshake_timeout);
    std::get<TlsStream>(m_stream).async_handshake(ssl::stream_base::server,
                                                  [self = shared_from_this()](beast::error_code error) {
                                                      if (error) {
                                                          self->cut();
                                                          return;
                                                      }
                                                      self->read();
                                                  });
}

void HttpConnection::read()
{
    m_parser.emplace();
    m_parser->header_limit(kMaxRequestHeaderBytes);
    m_parser->body_limit(0);
    tcp_layer(m_stream).expires_after(kRequestTimeout);
    std::visit(
        [this](auto& stream) {
            http::async_read(stream, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code error, std::size_t) {
                if (error) {
                    self->cut();
                    return;
                }
                self->m_between_requests = false;  // busy with this one until it is answered
                http::request<http::empty_body> request = self->m_parser->release();
                if (websocket::is_upgrade(request) && path_of(request.target()) == kSessionPath &&
                    same_origin(request, std::holds_alternative<TlsStream>(self->m_stream)))
                    self->upgrade(std::move(request));
                else
                    self->respond(request);
            });
        },
        m_stream);
}

void HttpConnection::upgrade(http::request<http::empty_body>&& request)
{
    tcp_layer(m_stream).expires_never();  // the WebSocket keeps its own times
    m_upgraded = true;
    m_gateway.open_page(std::move(m_stream), std::move(request), std::move(m_slot));
}

void HttpConnection::cut()
{
    if (m_upgraded)
        return;
    beast::error_code ignored;
    tcp_layer(m_stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
    tcp_layer(m_stream).socket().close(ignored);
}

void HttpConnection::give_way()
{
    m_slot.release();
    cut();
}

void HttpConnection::finish()
{
    if (auto* tls = std::get_if<TlsStream>(&m_stream)) {
        tcp_layer(m_stream).expires_after(kRequestTimeout);
        tls->async_shutdown([self = shared_from_this()](beast::error_code) { self->cut(); });
        return;
    }
    beast::error_code ignored;
    tcp_layer(m_stream).socket().shutdown(tcp::socket::shutdown_send, ignored);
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
    std::visit(
        [this, &message](auto& stream) {
            http::async_write(stream, *message, [self = shared_from_this(), message](beast::error_code error, std::size_t) {
                if (error) {
                    self->cut();
                    return;
                }
                if (message->keep_alive()) {
                    self->m_between_requests = true;
                    self->read();
                }
                else
                    self->finish();
            });
        },
        m_stream);
}

}  // namespace web
