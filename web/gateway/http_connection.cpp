#include "http_connection.h"

#include <chrono>

#include "allowed_hosts.h"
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

std::optional<std::string_view> field(const http::request<http::empty_body>& request, http::field name)
{
    const auto found = request.find(name);
    if (found == request.end())
        return std::nullopt;
    return view(found->value());
}

}  // namespace

HttpConnection::HttpConnection(Gateway& gateway, BrowserStream stream, PendingConnections::Slot slot)
    : m_gateway(gateway), m_stream(std::move(stream)), m_slot(std::move(slot))
{
}

void HttpConnection::start()
{
    m_slot.on_give_way([weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->give_way();
    });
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
                self->m_slot.set_stage(PendingConnections::Stage::Answering);
                http::request<http::empty_body> request = self->m_parser->release();
                // NOTE: a page's WebSocket only from a page this gateway served: a browser
                // names the page's origin, and a foreign site could otherwise open sessions
                // with the browser's own reach to this gateway.
                const AllowedHosts& allowed = self->m_gateway.allowed_hosts();
                if (websocket::is_upgrade(request) && path_of(request.target()) == kSessionPath &&
                    allowed.host(field(request, http::field::host)) &&
                    allowed.origin(field(request, http::field::origin), field(request, http::field::host),
                                   std::holds_alternative<TlsStream>(self->m_stream)))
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
    const bool upgrade_here = websocket::is_upgrade(request) && path_of(request.target()) == kSessionPath;
    if (!m_gateway.allowed_hosts().host(field(request, http::field::host))) {
        // NOTE: first of all, for every path and method: a page under a foreign name (a
        // rebinding DNS answer) gets nothing of this gateway's.
        response.result(http::status::misdirected_request);
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.body() = "This gateway does not serve that host name.\n";
    } else if (upgrade_here) {
        response.result(http::status::forbidden);
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.body() = "Only this gateway's own page opens a session.\n";
    } else if (!get && request.method() != http::verb::head) {
        response.result(http::status::method_not_allowed);
        response.set(http::field::allow, "GET, HEAD");
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.body() = "Only GET and HEAD.\n";
    } else if (websocket::is_upgrade(request) || !file) {
        // NOTE: an upgrade elsewhere is refused as not found.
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
                // NOTE: once answered it waits again, the first to go when kept.
                self->m_slot.set_stage(PendingConnections::Stage::Kept);
                if (message->keep_alive())
                    self->read();
                else
                    self->finish();
            });
        },
        m_stream);
}

}  // namespace web
