#pragma once
// A test's page that reads what the gateway sends as the browser's page does: a WebSocket
// message is one message, or a batch (a JSON array) of them in order. It keeps every
// message and counts the WebSocket messages they came in. Made `silent`, it attaches and
// then reads nothing at all, with a small receive buffer, as a page that does not read.
// Every wait has the watchdog (kWatchdog) and throws when it runs out.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "browser_stream.h"
#include "tree_json.h"

namespace web::testing {

class BatchPage {
public:
    enum class Reads { All, Nothing };

    explicit BatchPage(unsigned short port, Reads reads = Reads::All);
    ~BatchPage();

    void send(const Json& message);
    // {"kind": "attach"} with the token, or without one when empty.
    void attach(const std::string& token = {});

    // Every message so far, a batch's elements one by one.
    const std::vector<Json>& received() const { return m_received; }
    // WebSocket messages so far, and of them the batches.
    std::size_t websocket_messages() const { return m_websocket_messages; }
    std::size_t batches() const { return m_batches; }
    // Until a message for which `wanted` holds arrives at or after the first `from`.
    Json wait_for(const std::function<bool(const Json&)>& wanted, std::size_t from = 0);
    Json wait_for(std::string_view kind, std::size_t from = 0);
    // Until the gateway has closed the WebSocket.
    void wait_for_close();
    bool closed() const { return m_closed; }

private:
    // Reads one WebSocket message; false when the WebSocket closed.
    bool read_one();

    asio::io_context m_io;
    websocket::stream<PlainStream> m_ws;
    beast::flat_buffer m_buffer;
    std::vector<Json> m_received;
    std::size_t m_websocket_messages = 0;
    std::size_t m_batches = 0;
    bool m_closed = false;
};

}  // namespace web::testing
