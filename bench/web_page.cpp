#include "web_page.h"

#include <stdexcept>

#include "page_messages.h"

namespace bench {

namespace messages = web::messages;

namespace {

constexpr std::size_t kLoopbackSources = 65000;
constexpr std::size_t kSourcesPerOctet = 250;

}  // namespace

WebPage::WebPage(int port, std::chrono::milliseconds watchdog, const asio::ip::address& source)
    : m_watchdog(watchdog)
{
    tcp::socket& socket = m_ws.next_layer();
    bind_to_source(socket, source);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    // A browser sends each message at once (Chromium sets TCP_NODELAY on its sockets).
    socket.set_option(tcp::no_delay(true));
    try {
        m_ws.handshake("127.0.0.1:" + std::to_string(port), "/session");
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("page: the WebSocket handshake failed: ") + e.what());
    }
    m_ws.text(true);
}

WebPage::~WebPage()
{
    beast::error_code ignored;
    m_ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    m_ws.next_layer().close(ignored);
}

void WebPage::attach(const std::string& token)
{
    Json message = {{messages::kKind, messages::kAttach}};
    if (!token.empty())
        message["token"] = token;
    send(message);
}

void WebPage::send(const Json& message)
{
    m_ws.write(asio::buffer(message.dump()));
}

Json WebPage::next()
{
    if (!m_unread.empty()) {
        Json message = std::move(m_unread.front());
        m_unread.pop_front();
        return message;
    }
    bool done = false;
    beast::error_code result;
    m_ws.async_read(m_buffer, [&](beast::error_code error, std::size_t) {
        done = true;
        result = error;
    });
    m_io.restart();
    m_io.run_for(m_watchdog);
    if (!done) {
        beast::error_code ignored;
        m_ws.next_layer().close(ignored);
        m_io.restart();
        m_io.run();
        throw std::runtime_error("page: no message from the gateway within the watchdog");
    }
    if (result)
        throw std::runtime_error("page: the WebSocket ended: " + result.message());
    m_unread = page_messages_in(beast::buffers_to_string(m_buffer.data()));
    m_buffer.consume(m_buffer.size());
    return next();
}

Json WebPage::wait_for(const std::function<bool(const Json&)>& wanted, const std::string& what)
{
    for (;;) {
        Json message = next();
        if (wanted(message))
            return message;
        const std::string kind = kind_of(message);
        if (kind == messages::kRefused || kind == messages::kLost || kind == messages::kEnded)
            throw std::runtime_error("page: waiting for " + what + ", the gateway sent " + message.dump());
    }
}

Json WebPage::wait_for(std::string_view kind)
{
    return wait_for([kind](const Json& m) { return kind_of(m) == kind; }, "\"" + std::string(kind) + "\"");
}

std::deque<Json> page_messages_in(const std::string& text)
{
    Json parsed = Json::parse(text);
    std::deque<Json> messages;
    if (parsed.is_object()) {
        messages.push_back(std::move(parsed));
        return messages;
    }
    if (!parsed.is_array() || parsed.empty())
        throw std::runtime_error("page: a WebSocket message that is neither a message nor a batch of them");
    for (Json& message : parsed)
        messages.push_back(std::move(message));
    return messages;
}

asio::ip::address loopback_source(std::size_t n)
{
    if (n >= kLoopbackSources)
        throw std::runtime_error("page: no loopback source address " + std::to_string(n));
    return asio::ip::address_v4(asio::ip::address_v4::bytes_type{
        127, 1, static_cast<unsigned char>(n / kSourcesPerOctet), static_cast<unsigned char>(1 + n % kSourcesPerOctet)});
}

void bind_to_source(tcp::socket& socket, const asio::ip::address& source)
{
    if (source.is_unspecified())
        return;
    socket.open(tcp::v4());
    socket.bind(tcp::endpoint(source, 0));
}

std::string kind_of(const Json& message)
{
    const auto kind = message.find(messages::kKind);
    return kind != message.end() && kind->is_string() ? kind->get<std::string>() : std::string();
}

bool shows_an_object(const Json& message)
{
    return kind_of(message) == messages::kShown && message.value("visible", false);
}

}  // namespace bench
