#pragma once
// One page's WebSocket: text messages both ways, one write at a time from a queue, the
// page's first message read as its attach request, and every later one handed to its
// session. A page that falls kMaxPageBacklogBytes behind is cut off, and its session waits
// for it as for a dropped page. Until its first message it holds a place among the
// connections not yet attached.

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "browser_stream.h"
#include "net.h"
#include "pending_connections.h"
#include "session_table.h"

namespace web {

class Gateway;
class ServerSession;

class PageSocket : public std::enable_shared_from_this<PageSocket> {
public:
    PageSocket(Gateway& gateway, BrowserStream stream, AttachmentId id, PendingConnections::Slot slot);

    // Completes the WebSocket's handshake for the upgrade request, then reads.
    void start(http::request<http::empty_body> upgrade);
    // Queues a message for the page.
    void send(std::string text);
    // Sends what is queued, then closes the WebSocket; the page is no longer attached.
    void close_after_queue();
    // Closes at once (the gateway stops).
    void cut();

    AttachmentId id() const { return m_id; }
    // Set by the gateway once attached.
    std::weak_ptr<ServerSession> session;
    SessionId session_id = 0;

private:
    using WebSocket = std::variant<websocket::stream<PlainStream>, websocket::stream<TlsStream>>;
    // The WebSocket over the stream the upgrade came on.
    static WebSocket websocket_over(BrowserStream stream);

    void accepted(beast::error_code error);
    void read();
    void write_next();
    // The first message, or one after it.
    void received(std::string_view text, bool is_text);
    // Calls `work` with the WebSocket, over TCP or over TLS.
    template <class Work>
    decltype(auto) with_ws(Work&& work)
    {
        return std::visit(std::forward<Work>(work), m_ws);
    }

    Gateway& m_gateway;
    AttachmentId m_id;
    WebSocket m_ws;
    PendingConnections::Slot m_slot;  // given back at the first message
    asio::steady_timer m_attach_deadline;  // the first message comes by then, or the page is cut
    beast::flat_buffer m_buffer;
    std::deque<std::string> m_queue;
    std::size_t m_queued_bytes = 0;
    bool m_writing = false;
    bool m_closing = false;
    bool m_attached = false;  // the first message was read
    bool m_gone = false;      // the gateway was told
};

}  // namespace web
