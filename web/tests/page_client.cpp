#include "page_client.h"

#include <future>
#include <gtest/gtest.h>
#include <stdexcept>

#include "server_link.h"  // kWatchdog

namespace web::testing {

GatewayUnderTest::GatewayUnderTest(int server_port, const GatewaySettings& settings)
{
    GatewayOptions options;
    options.server = {"127.0.0.1", static_cast<unsigned short>(server_port)};
    options.listen = {"127.0.0.1", 0};
    options.settings = settings;
    m_gateway = std::make_unique<Gateway>(m_io, options, PageFiles::load(RT_WEB_PAGE_FOLDER));
    m_port = m_gateway->port();
    m_gateway->start();
    m_thread = std::thread([this] { m_io.run(); });
}

GatewayUnderTest::~GatewayUnderTest()
{
    asio::post(m_io, [this] { m_gateway->stop(); });
    // NOTE: stop() leaves nothing to wait for; should something still be waited for, the
    // test fails and the watchdog ends the run instead of the test.
    std::promise<void> ended;
    auto done = ended.get_future();
    std::thread([this, &ended] {
        m_thread.join();
        ended.set_value();
    }).detach();
    if (done.wait_for(kWatchdog) != std::future_status::ready) {
        ADD_FAILURE() << "the gateway's run did not end after stop()";
        m_io.stop();
        done.wait();
    }
}

KeptConnection::KeptConnection(unsigned short port) : m_stream(m_io)
{
    m_stream.expires_after(kWatchdog);
    m_stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    http::request<http::empty_body> request(http::verb::get, "/", 11);
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    request.keep_alive(true);
    http::write(m_stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(m_stream, buffer, response);
    if (!response.keep_alive())
        throw std::runtime_error("the gateway did not keep the connection");
}

bool KeptConnection::closed_by_peer()
{
    m_stream.expires_after(kWatchdog);
    char byte = 0;
    beast::error_code error;
    m_stream.socket().read_some(asio::buffer(&byte, 1), error);
    return error == asio::error::eof || error == asio::error::connection_reset;
}

HttpReply http_request(unsigned short port, http::verb method, const std::string& target)
{
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(kWatchdog);
    stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    http::request<http::empty_body> request(method, target, 11);
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    request.keep_alive(false);
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.skip(method == http::verb::head);
    try {
        http::read(stream, buffer, parser);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string(http::to_string(method)) + " " + target + ": " + e.what());
    }
    const auto& response = parser.get();
    return {response.result_int(), std::string(response[http::field::content_type]), response.body()};
}

PageClient::PageClient(unsigned short port, const std::string& path, const std::string& origin)
{
    beast::get_lowest_layer(m_ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    m_ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& request) {
        if (!origin.empty())
            request.set(http::field::origin, origin);
    }));
    beast::get_lowest_layer(m_ws).expires_after(kWatchdog);
    m_ws.handshake("127.0.0.1:" + std::to_string(port), path);
    beast::get_lowest_layer(m_ws).expires_never();
    m_ws.text(true);
}

PageClient::~PageClient()
{
    drop();
}

void PageClient::drop()
{
    beast::error_code ignored;
    beast::get_lowest_layer(m_ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(m_ws).socket().close(ignored);
    m_closed = true;
}

void PageClient::send(const std::string& text)
{
    m_ws.write(asio::buffer(text));
}

void PageClient::attach(const std::string& token)
{
    Json attach = message_of("attach");
    if (!token.empty())
        attach["token"] = token;
    send(attach);
}

bool PageClient::read_one()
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
        drop();
        m_io.restart();
        m_io.run();
        throw std::runtime_error("timed out waiting for a message from the gateway");
    }
    if (result) {
        m_closed = true;
        return false;
    }
    m_received.push_back(Json::parse(beast::buffers_to_string(m_buffer.data())));
    m_buffer.consume(m_buffer.size());
    return true;
}

Json PageClient::next()
{
    while (m_taken >= m_received.size()) {
        if (!read_one())
            throw std::runtime_error("the gateway closed the WebSocket");
    }
    return m_received[m_taken++];
}

Json PageClient::wait_for(std::string_view kind, std::size_t from)
{
    return wait_for([kind](const Json& m) { return m.at("kind") == kind; }, from);
}

Json PageClient::wait_for(const std::function<bool(const Json&)>& wanted, std::size_t from)
{
    for (std::size_t i = from;; ++i) {
        while (i >= m_received.size()) {
            if (!read_one())
                throw std::runtime_error("the gateway closed the WebSocket before the message waited for");
        }
        if (wanted(m_received[i]))
            return m_received[i];
    }
}

void PageClient::wait_for_close()
{
    while (read_one()) {
    }
}

}  // namespace web::testing
