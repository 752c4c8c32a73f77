#pragma once
// The benchmark's page for timed exchanges: one browser tab's WebSocket to the gateway
// from Boost.Beast, speaking the page's JSON messages, used blocking from the benchmark's
// thread on a context of its own. Every read has a watchdog and throws when it runs out.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>  // NOTE: Boost 1.74's asio/awaitable.hpp uses std::exchange without it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

namespace bench {

using Json = nlohmann::json;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

class WebPage {
public:
    // Connects to the gateway at 127.0.0.1:port from `source` (a loopback address; the
    // system's choice when unspecified) and opens the WebSocket at /session.
    // std::runtime_error when the handshake fails.
    WebPage(int port, std::chrono::milliseconds watchdog, const asio::ip::address& source = {});
    ~WebPage();
    WebPage(const WebPage&) = delete;
    WebPage& operator=(const WebPage&) = delete;

    // {"kind": "attach"}: a new session; with a token, the session it names.
    void attach(const std::string& token = "");
    void send(const Json& message);
    // The next message (a WebSocket message that is an array gives its messages in order);
    // std::runtime_error after the watchdog or when the WebSocket closed.
    Json next();
    // Reads until a message for which `wanted` holds and returns it; a "refused", "lost" or
    // "ended" on the way is an std::runtime_error (the benchmark's sessions never meet one).
    Json wait_for(const std::function<bool(const Json&)>& wanted, const std::string& what);
    Json wait_for(std::string_view kind);

private:
    std::chrono::milliseconds m_watchdog;
    asio::io_context m_io{1};
    websocket::stream<tcp::socket> m_ws{m_io};
    beast::flat_buffer m_buffer;
    std::deque<Json> m_unread;  // the rest of a batch
};

// The page's messages in one WebSocket message's text: an object, or an array of them.
// std::runtime_error when it is neither.
std::deque<Json> page_messages_in(const std::string& text);
// The `n`th of the loopback addresses 127.1.0.1 and on (up to 65,000), a source address of
// its own for a page: the gateway bounds what one address may open.
asio::ip::address loopback_source(std::size_t n);
// Binds `socket` to `source` unless it is unspecified; the socket opened first.
void bind_to_source(tcp::socket& socket, const asio::ip::address& source);

// The kind of a page message ("" when it has none).
std::string kind_of(const Json& message);
// A "shown" message that shows its object.
bool shows_an_object(const Json& message);

}  // namespace bench
