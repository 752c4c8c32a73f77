#include "page_socket.h"

#include "gateway.h"
#include "gateway_settings.h"
#include "page_messages.h"
#include "server_session.h"
#include "tree_json.h"

namespace web {

namespace {

// The page's handshake, at most, once its upgrade request is read, and then again its
// first message: a WebSocket that attaches to no session is not kept open by its pings.
constexpr std::chrono::seconds kHandshakeTimeout{30};

}  // namespace

PageSocket::WebSocket PageSocket::websocket_over(BrowserStream stream)
{
    return std::visit(
        [](auto&& s) {
            using Stream = std::decay_t<decltype(s)>;
            return WebSocket(std::in_place_type<websocket::stream<Stream>>, std::move(s));
        },
        std::move(stream));
}

PageSocket::PageSocket(Gateway& gateway, BrowserStream stream, AttachmentId id, PendingConnections::Slot slot)
    : m_gateway(gateway),
      m_id(id),
      m_ws(websocket_over(std::move(stream))),
      m_slot(std::move(slot)),
      m_attach_deadline(with_ws([](auto& ws) { return ws.get_executor(); }))
{
}

void PageSocket::start(http::request<http::empty_body> upgrade)
{
    with_ws([this, &upgrade](auto& ws) {
        ws.set_option(websocket::stream_base::timeout{kHandshakeTimeout, kPageIdleTimeout, true});
        ws.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& response) { response.set(http::field::server, "rtweb"); }));
        // NOTE: a longer message fails the read before it is buffered whole.
        ws.read_message_max(kMaxPageMessageBytes);
        ws.text(true);
        ws.async_accept(upgrade, [self = shared_from_this()](beast::error_code error) { self->accepted(error); });
    });
}

void PageSocket::accepted(beast::error_code error)
{
    if (error) {
        m_gone = true;
        m_gateway.page_gone(*this);
        return;
    }
    m_attach_deadline.expires_after(kHandshakeTimeout);
    m_attach_deadline.async_wait([weak = weak_from_this()](boost::system::error_code waited) {
        const auto page = weak.lock();
        if (!waited && page && !page->m_attached)
            page->cut();
    });
    read();
}

void PageSocket::read()
{
    with_ws([this](auto& ws) {
        ws.async_read(m_buffer, [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error) {
                if (!self->m_gone) {
                    self->m_gone = true;
                    self->m_gateway.page_gone(*self);
                }
                return;
            }
            const std::string text = beast::buffers_to_string(self->m_buffer.data());
            self->m_buffer.consume(self->m_buffer.size());
            self->received(text, self->with_ws([](auto& ws) { return ws.got_text(); }));
            self->read();
        });
    });
}

void PageSocket::received(std::string_view text, bool is_text)
{
    if (m_closing)
        return;  // told it is over; what it still sends is of no session's
    if (!is_text) {
        Json refused = message_of(messages::kRefused);
        refused["of"] = "";
        refused["reason"] = "messages are text";
        send(message_text(refused));
        return;
    }
    if (!m_attached) {
        m_attached = true;
        m_slot.release();
        m_attach_deadline.cancel();
        auto read = parse_attach_request(text);
        if (auto* refusal = std::get_if<InputRefusal>(&read)) {
            send(message_text(refused_message(*refusal)));
            close_after_queue();
            return;
        }
        m_gateway.attach(shared_from_this(), std::get<AttachRequest>(read));
        return;
    }
    if (auto attached = session.lock())
        attached->from_page(text);
}

void PageSocket::send(std::string text)
{
    if (m_closing || m_gone)
        return;
    m_queued_bytes += text.size();
    if (m_queued_bytes > kMaxPageBacklogBytes) {
        m_gateway.note("a page of " + m_gateway.note_name(session_id) + " fell behind; cut off");
        cut();
        return;
    }
    m_queue.push_back(std::move(text));
    if (!m_writing)
        write_next();
}

void PageSocket::close_after_queue()
{
    m_closing = true;
    if (!m_writing)
        write_next();
}

void PageSocket::cut()
{
    m_closing = true;
    // NOTE: a write in flight still reads the queue's first text, and its handler takes it
    // off the queue: only the texts behind it go.
    const auto kept = m_writing && !m_queue.empty() ? 1 : 0;
    m_queue.erase(m_queue.begin() + kept, m_queue.end());
    m_queued_bytes = kept ? m_queue.front().size() : 0;
    m_attach_deadline.cancel();
    beast::error_code ignored;
    with_ws([&ignored](auto& ws) { beast::get_lowest_layer(ws).socket().close(ignored); });
}

void PageSocket::write_next()
{
    if (m_queue.empty()) {
        m_writing = false;
        if (m_closing && with_ws([](auto& ws) { return ws.is_open(); })) {
            m_writing = true;  // nothing more is written after the close
            with_ws([this](auto& ws) {
                ws.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {});
            });
        }
        return;
    }
    m_writing = true;
    with_ws([this](auto& ws) {
        ws.async_write(asio::buffer(m_queue.front()), [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error) {
                self->m_queue.clear();
                self->m_queued_bytes = 0;
                self->m_writing = false;
                return;  // the read fails too, and tells the gateway
            }
            self->m_queued_bytes -= self->m_queue.front().size();
            self->m_queue.pop_front();
            self->write_next();
        });
    });
}

}  // namespace web
