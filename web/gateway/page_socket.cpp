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

PageSocket::PageSocket(Gateway& gateway, tcp::socket socket, AttachmentId id)
    : m_gateway(gateway), m_id(id), m_ws(std::move(socket)), m_attach_deadline(m_ws.get_executor())
{
}

void PageSocket::start(http::request<http::empty_body> upgrade)
{
    m_ws.set_option(websocket::stream_base::timeout{kHandshakeTimeout, kPageIdleTimeout, true});
    m_ws.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::field::server, "rtweb"); }));
    // NOTE: a longer message fails the read before it is buffered whole.
    m_ws.read_message_max(kMaxPageMessageBytes);
    m_ws.text(true);
    m_ws.async_accept(upgrade, [self = shared_from_this()](beast::error_code error) {
        if (error) {
            self->m_gone = true;
            self->m_gateway.page_gone(*self);
            return;
        }
        self->m_attach_deadline.expires_after(kHandshakeTimeout);
        self->m_attach_deadline.async_wait([weak = std::weak_ptr<PageSocket>(self)](boost::system::error_code error) {
            const auto page = weak.lock();
            if (!error && page && !page->m_attached)
                page->cut();
        });
        self->read();
    });
}

void PageSocket::read()
{
    m_ws.async_read(m_buffer, [self = shared_from_this()](beast::error_code error, std::size_t) {
        if (error) {
            if (!self->m_gone) {
                self->m_gone = true;
                self->m_gateway.page_gone(*self);
            }
            return;
        }
        const std::string text = beast::buffers_to_string(self->m_buffer.data());
        self->m_buffer.consume(self->m_buffer.size());
        self->received(text, self->m_ws.got_text());
        self->read();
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
    beast::get_lowest_layer(m_ws).socket().close(ignored);
}

void PageSocket::write_next()
{
    if (m_queue.empty()) {
        m_writing = false;
        if (m_closing && m_ws.is_open()) {
            m_writing = true;  // nothing more is written after the close
            m_ws.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {});
        }
        return;
    }
    m_writing = true;
    m_ws.async_write(asio::buffer(m_queue.front()),
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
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
}

}  // namespace web
