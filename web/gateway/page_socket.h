#pragma once
// One page's WebSocket: text messages both ways, the page's first message read as its
// attach request, and every later one handed to its session. Until its first message it
// holds a place among the connections not yet attached.
//
// What goes to the page is queued and written one WebSocket message at a time. Messages
// queued together go as one batch: a JSON array of them, in order, up to kMaxBatchBytes
// (the page handles each element as a message of its own), so that a page that reads as
// fast as it can keeps up with a burst however many small messages it holds. A message in
// pieces (send_in_pieces: the snapshot) is one WebSocket message written in fragments,
// each piece built only once the one before it has been written.
//
// A page that is behind (more than kPageHighWaterBytes queued) tells its session, which
// stops reading from its server until the page is back under kPageLowWaterBytes. A page
// that truly does not read is cut off: a write that makes no progress for
// kPageWriteTimeout, or a queue that passes kMaxPageBacklogBytes anyway (a single huge
// message, say); its session waits for it as for a dropped page.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "browser_stream.h"
#include "gateway_settings.h"
#include "net.h"
#include "pending_connections.h"
#include "session_table.h"

namespace web {

class Gateway;
class ServerSession;

// Bytes queued for a page (and being written) past which its session stops reading from
// its server, and below which it reads again. One read from the server queues some tens of
// KiB, so the page's queue stays within a few reads' worth of the high-water mark.
inline constexpr std::size_t kPageHighWaterBytes = 512 * 1024;
inline constexpr std::size_t kPageLowWaterBytes = 128 * 1024;
// One batch of queued messages, at most (a single larger message goes alone).
inline constexpr std::size_t kMaxBatchBytes = 64 * 1024;

// One piece of a message in pieces; `last` on the final one.
struct MessagePiece {
    std::string text;
    bool last = false;
};
// Gives the next piece of a message each time it is called. It is dropped once its last
// piece is given, or with the page's queue (the page is cut off or gone).
using MessagePieces = std::function<MessagePiece()>;

class PageSocket : public std::enable_shared_from_this<PageSocket> {
public:
    PageSocket(Gateway& gateway, BrowserStream stream, AttachmentId id, PendingConnections::Slot slot);

    // Completes the WebSocket's handshake for the upgrade request, then reads.
    void start(http::request<http::empty_body> upgrade);
    // Queues a message for the page.
    void send(std::string text);
    // Queues one message whose text `pieces` gives piece by piece as it is written.
    void send_in_pieces(MessagePieces pieces);
    // Sends what is queued, then closes the WebSocket; the page is no longer attached.
    void close_after_queue();
    // Closes at once (the gateway stops, or the page does not read).
    void cut();

    // More than kPageHighWaterBytes queued and not yet back under kPageLowWaterBytes: its
    // session is told (ServerSession::page_caught_up) once it is back.
    bool behind() const { return m_behind; }

    AttachmentId id() const { return m_id; }
    // Set by the gateway once attached.
    std::weak_ptr<ServerSession> session;
    SessionId session_id = 0;

private:
    using WebSocket = std::variant<websocket::stream<PlainStream>, websocket::stream<TlsStream>>;
    // A queued message: a text, or a message in pieces.
    using Outgoing = std::variant<std::string, MessagePieces>;
    // The WebSocket over the stream the upgrade came on.
    static WebSocket websocket_over(BrowserStream stream);

    void accepted(beast::error_code error);
    void read();
    void write_next();
    // Takes the queue's first texts (one batch) into m_in_flight.
    void take_batch();
    // Writes m_in_flight as a whole message, or as one fragment of one.
    void write_in_flight(bool fin);
    void written(beast::error_code error);
    // The first message, or one after it.
    void received(std::string_view text, bool is_text);
    std::size_t backlog() const { return m_queued_bytes + m_in_flight.size(); }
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
    asio::steady_timer m_write_deadline;   // the write in flight completes by then, or the page is cut
    beast::flat_buffer m_buffer;
    std::deque<Outgoing> m_queue;
    std::size_t m_queued_bytes = 0;  // of the texts in m_queue
    // What the write in flight reads: a message, a batch, or a piece. It is the socket's
    // own, apart from the queue, so that cutting the page off may drop the whole queue.
    std::string m_in_flight;
    bool m_in_pieces = false;  // the queue's first is a message in pieces, partly written
    bool m_writing = false;
    bool m_behind = false;
    bool m_closing = false;
    bool m_attached = false;  // the first message was read
    bool m_gone = false;      // the gateway was told
};

}  // namespace web
