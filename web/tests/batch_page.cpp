/*
 * Drives one WebSocket to the gateway from the test's own thread. The constructor connects and
 * shakes hands, the test then sends an attach, and the waits pull messages in through read_one,
 * which unpacks batches into m_received for wait_for to scan. Nothing is read in the background,
 * so messages arrive there only while a wait runs.
 */
#include "batch_page.h"

#include <stdexcept>

#include "server_link.h"  // kWatchdog

namespace web::testing {

namespace {

// A receive buffer that a few messages fill, for a page that does not read.
constexpr int kSilentReceiveBytes = 4096;

}  // namespace

BatchPage::BatchPage(unsigned short port, Reads reads) : m_ws(m_io)
{
    auto& lowest = beast::get_lowest_layer(m_ws);
    const tcp::endpoint gateway(asio::ip::make_address("127.0.0.1"), port);
    if (reads == Reads::Nothing) {
        // Before the connect, so that the window offered is small from the start.
        lowest.socket().open(gateway.protocol());
        // The option can only be set on an open socket, hence the explicit open above.
        lowest.socket().set_option(asio::socket_base::receive_buffer_size(kSilentReceiveBytes));
    }
    lowest.expires_after(kWatchdog);
    lowest.connect(gateway);
    m_ws.handshake("127.0.0.1:" + std::to_string(port), "/session");
    // Without this the connect's deadline would stay on the stream and cut off a later async_read.
    lowest.expires_never();
    m_ws.text(true);
}

BatchPage::~BatchPage()
{
    beast::error_code ignored;
    beast::get_lowest_layer(m_ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(m_ws).socket().close(ignored);
}

void BatchPage::send(const Json& message)
{
    m_ws.write(asio::buffer(message.dump()));
}

void BatchPage::attach(const std::string& token)
{
    Json attach = message_of("attach");
    if (!token.empty())
        attach["token"] = token;
    send(attach);
}

bool BatchPage::read_one()
{
    if (m_closed)
        return false;
    bool done = false;
    beast::error_code result;
    m_ws.async_read(m_buffer, [&](beast::error_code error, std::size_t) {
        done = true;
        result = error;
    });
    m_io.restart();
    m_io.run_for(kWatchdog);
    if (!done) {
        // The handler writes to this call's locals, so it must run before they go: closing the
        // socket cancels the read, and the second run delivers the cancellation.
        beast::error_code ignored;
        beast::get_lowest_layer(m_ws).socket().close(ignored);
        m_io.restart();
        m_io.run();
        throw std::runtime_error("timed out waiting for a message from the gateway");
    }
    // Whatever the error, the connection counts as closed, and later calls return false at once.
    if (result) {
        m_closed = true;
        return false;
    }
    Json message = Json::parse(beast::buffers_to_string(m_buffer.data()));
    m_buffer.consume(m_buffer.size());
    ++m_websocket_messages;
    if (message.is_array()) {
        ++m_batches;
        for (Json& element : message)
            m_received.push_back(std::move(element));
    } else {
        m_received.push_back(std::move(message));
    }
    return true;
}

Json BatchPage::wait_for(const std::function<bool(const Json&)>& wanted, std::size_t from)
{
    for (std::size_t i = from;; ++i) {
        // A loop, because an empty batch adds no message and `from` may lie beyond the next one.
        while (i >= m_received.size()) {
            if (!read_one())
                throw std::runtime_error("the gateway closed the WebSocket before the message waited for");
        }
        if (wanted(m_received[i]))
            return m_received[i];
    }
}

Json BatchPage::wait_for(std::string_view kind, std::size_t from)
{
    // value() throws on anything but an object, so the type is checked first.
    return wait_for([kind](const Json& m) { return m.is_object() && m.value("kind", "") == kind; }, from);
}

void BatchPage::wait_for_close()
{
    while (read_one()) {
    }
}

}  // namespace web::testing
