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
      m_attach_deadline(with_ws([](auto& ws) { return ws.get_executor(); })),
      m_write_deadline(m_attach_deadline.get_executor())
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
    if (backlog() > kMaxPageBacklogBytes) {
        m_gateway.note("a page of " + m_gateway.note_name(session_id) + " fell behind; cut off");
        cut();
        return;
    }
    m_behind = m_behind || backlog() > kPageHighWaterBytes;
    m_queue.emplace_back(std::move(text));
    write_next();
}

void PageSocket::send_in_pieces(MessagePieces pieces)
{
    if (m_closing || m_gone)
        return;
    m_queue.emplace_back(std::move(pieces));
    write_next();
}

void PageSocket::close_after_queue()
{
    m_closing = true;
    write_next();
}

void PageSocket::cut()
{
    m_closing = true;
    m_behind = false;
    m_attach_deadline.cancel();
    m_write_deadline.cancel();
    // NOTE: a message in pieces that goes with the queue tells its maker, which may queue
    // more (ignored now): the queue is emptied before it is dropped.
    auto dropped = std::move(m_queue);
    m_queue.clear();
    m_queued_bytes = 0;
    m_in_pieces = false;
    beast::error_code ignored;
    with_ws([&ignored](auto& ws) { beast::get_lowest_layer(ws).socket().close(ignored); });
}

void PageSocket::write_next()
{
    if (m_writing)
        return;
    if (m_in_pieces) {
        // NOTE: the maker of the pieces is dropped after its last piece and may queue
        // more meanwhile: the write counts as begun before.
        m_writing = true;
        MessagePiece piece = std::get<MessagePieces>(m_queue.front())();
        MessagePieces done;
        if (piece.last) {
            done = std::move(std::get<MessagePieces>(m_queue.front()));
            m_queue.pop_front();
            m_in_pieces = false;
        }
        m_in_flight = std::move(piece.text);
        write_in_flight(piece.last);
        return;
    }
    if (m_queue.empty()) {
        if (m_closing && with_ws([](auto& ws) { return ws.is_open(); })) {
            m_writing = true;  // nothing more is written after the close
            with_ws([this](auto& ws) {
                ws.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {});
            });
        }
        return;
    }
    if (std::holds_alternative<MessagePieces>(m_queue.front())) {
        m_in_pieces = true;
        write_next();
        return;
    }
    take_batch();
    write_in_flight(true);
}

void PageSocket::take_batch()
{
    std::size_t count = 0;
    std::size_t bytes = 1;  // the closing bracket
    for (const Outgoing& queued : m_queue) {
        const auto* text = std::get_if<std::string>(&queued);
        if (!text || (count > 0 && bytes + text->size() + 1 > kMaxBatchBytes))
            break;
        bytes += text->size() + 1;  // with the bracket or comma before it
        ++count;
    }
    if (count == 1) {
        m_in_flight = std::move(std::get<std::string>(m_queue.front()));
        m_queue.pop_front();
        m_queued_bytes -= m_in_flight.size();
        return;
    }
    m_in_flight.clear();
    m_in_flight.reserve(bytes);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& text = std::get<std::string>(m_queue.front());
        m_in_flight += i == 0 ? '[' : ',';
        m_in_flight += text;
        m_queued_bytes -= text.size();
        m_queue.pop_front();
    }
    m_in_flight += ']';
}

void PageSocket::write_in_flight(bool fin)
{
    m_writing = true;
    m_write_deadline.expires_after(m_gateway.settings().page_write_timeout);
    m_write_deadline.async_wait([weak = weak_from_this()](boost::system::error_code waited) {
        const auto page = weak.lock();
        // NOTE: a deadline that passed just as its write completed finds the next one's,
        // set later.
        if (waited || !page || !page->m_writing || page->m_write_deadline.expiry() > Clock::now())
            return;
        page->m_gateway.note("a page of " + page->m_gateway.note_name(page->session_id) +
                             " does not read; cut off");
        page->cut();
    });
    with_ws([this, fin](auto& ws) {
        ws.async_write_some(fin, asio::buffer(m_in_flight),
                            [self = shared_from_this()](beast::error_code error, std::size_t) { self->written(error); });
    });
}

void PageSocket::written(beast::error_code error)
{
    m_write_deadline.cancel();
    m_writing = false;
    m_in_flight = std::string();  // an idle page holds no batch's buffer
    if (error) {
        // The read fails too, and tells the gateway.
        m_closing = true;
        m_behind = false;
        auto dropped = std::move(m_queue);
        m_queue.clear();
        m_queued_bytes = 0;
        m_in_pieces = false;
        return;
    }
    if (m_behind && backlog() <= kPageLowWaterBytes) {
        m_behind = false;
        if (auto attached = session.lock())
            attached->page_caught_up();
    }
    write_next();
}

}  // namespace web
