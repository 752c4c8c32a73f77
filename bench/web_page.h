#pragma once
// The benchmark's page for timed exchanges: one browser tab's WebSocket to the gateway
// from Boost.Beast, speaking the page's JSON messages, used blocking from the benchmark's
// thread on a context of its own. Every read has a watchdog and throws when it runs out.

#include <chrono>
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
    // Connects to the gateway at 127.0.0.1:port and opens the WebSocket at /session.
    // std::runtime_error when the handshake fails.
    WebPage(int port, std::chrono::milliseconds watchdog);
    ~WebPage();
    WebPage(const WebPage&) = delete;
    WebPage& operator=(const WebPage&) = delete;

    // {"kind": "attach"}: a new session.
    void attach();
    void send(const Json& message);
    // The next message; std::runtime_error after the watchdog or when the WebSocket closed.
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
};

// The kind of a page message ("" when it has none).
std::string kind_of(const Json& message);
// A "shown" message that shows its object.
bool shows_an_object(const Json& message);

}  // namespace bench
