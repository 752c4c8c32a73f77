/*
 * Runs a gateway inside the test process and drives it through real loopback sockets, as plain
 * HTTP requests, kept connections and WebSocket pages. GatewayUnderTest gives the gateway an
 * io_context and a thread of its own, while the clients stay on the test's thread with their own
 * contexts. A page connects in layers, TCP, then TLS where the stream type asks for it, then the
 * WebSocket upgrade. After that, read_one() is the one place where messages come in: it appends
 * them to m_received, which next() and the wait_for() overloads read by index.
 */
#include "page_client.h"

#include <future>
#include <gtest/gtest.h>
#include <stdexcept>

#include "server_link.h"  // kWatchdog

namespace web::testing {

namespace {

// A client's TLS stream over a connected TCP stream: the handshake done, for "localhost".
void client_handshake(TlsStream& stream)
{
    // The name goes out in the first handshake message, so it has to be set before handshake().
    // The call returns 0 on failure.
    if (!SSL_set_tlsext_host_name(stream.native_handle(), "localhost"))
        throw std::runtime_error("TLS: no server name");
    stream.handshake(ssl::stream_base::client);
}

}  // namespace

ssl::context browser_tls_context(const std::filesystem::path& ca)
{
    ssl::context context(ssl::context::tls_client);
    context.load_verify_file(ca.string());
    context.set_verify_mode(ssl::verify_peer);
    // verify_peer alone would accept any certificate signed by the CA. This callback also compares
    // the certificate's name with "localhost", although the clients connect to 127.0.0.1.
    context.set_verify_callback(ssl::host_name_verification("localhost"));
    return context;
}

GatewayUnderTest::GatewayUnderTest(int server_port, const GatewaySettings& settings, const GatewayTlsFiles* tls)
{
    GatewayOptions options;
    options.server = {"127.0.0.1", static_cast<unsigned short>(server_port)};
    // Port 0 lets the system pick a free port. The number picked is read back through
    // m_gateway->port() below.
    options.listen = {"127.0.0.1", 0};
    options.settings = settings;
    if (tls) {
        options.certificate_file = tls->certificate.string();
        options.key_file = tls->key.string();
    }
    m_gateway = std::make_unique<Gateway>(m_io, options, PageFiles::load(RT_WEB_PAGE_FOLDER));
    m_port = m_gateway->port();
    // run() returns at once when its context has no work, so start() comes before the thread. The
    // port is read earlier too, while no other thread uses the gateway.
    m_gateway->start();
    m_thread = std::thread([this] { m_io.run(); });
}

GatewayUnderTest::~GatewayUnderTest()
{
    // Posted rather than called, so that stop() runs on the thread that runs the gateway's other
    // handlers.
    asio::post(m_io, [this] { m_gateway->stop(); });
    // NOTE: stop() leaves nothing to wait for; should something still be waited for, the
    // test fails and the watchdog ends the run instead of the test.
    std::promise<void> ended;
    auto done = ended.get_future();
    // std::thread::join() takes no time limit, so a helper thread joins and reports through the
    // promise, which can be waited for with one. The helper holds `ended` by reference, which is
    // why both paths below wait for `done` before the destructor returns.
    std::thread([this, &ended] {
        m_thread.join();
        ended.set_value();
    }).detach();
    if (done.wait_for(kWatchdog) != std::future_status::ready) {
        ADD_FAILURE() << "the gateway's run did not end after stop()";
        // Makes run() return even with work outstanding, so the join, and with it the wait without
        // a limit, can end.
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

// Tries to read one byte. An orderly close shows as eof and an abrupt one as connection_reset; a
// byte that arrives, or another error, gives false.
bool KeptConnection::closed_by_peer()
{
    m_stream.expires_after(kWatchdog);
    char byte = 0;
    beast::error_code error;
    m_stream.socket().read_some(asio::buffer(&byte, 1), error);
    return error == asio::error::eof || error == asio::error::connection_reset;
}

HttpReply http_request(unsigned short port, http::verb method, const std::string& target, ssl::context* tls)
{
    asio::io_context io;
    beast::tcp_stream connection(io);
    connection.expires_after(kWatchdog);
    connection.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    // BrowserStream is a variant, so the stream type is chosen at run time. The TCP stream is
    // already connected when it is moved into the alternative; only TLS needs a further handshake.
    BrowserStream stream = tls ? BrowserStream(std::in_place_type<TlsStream>, std::move(connection), *tls)
                               : BrowserStream(std::in_place_type<PlainStream>, std::move(connection));
    if (auto* secure = std::get_if<TlsStream>(&stream))
        client_handshake(*secure);
    http::request<http::empty_body> request(method, target, 11);
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    request.keep_alive(false);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // A response to HEAD may announce a Content-Length but carries no body. Without this the
    // parser would go on waiting for those bytes.
    parser.skip(method == http::verb::head);
    // The bare network error would not tell which request failed, so it is thrown again with
    // method and target in front, as in "GET /x: ...".
    try {
        std::visit([&](auto& s) { http::write(s, request); }, stream);
        std::visit([&](auto& s) { http::read(s, buffer, parser); }, stream);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string(http::to_string(method)) + " " + target + ": " + e.what());
    }
    const auto& response = parser.get();
    return {response.result_int(), std::string(response[http::field::content_type]), response.body()};
}

namespace {

void connect_stream_from(beast::tcp_stream& stream, unsigned short port, const std::string& source)
{
    stream.expires_after(kWatchdog);
    // The local address has to be bound before connecting, and bind() needs an open socket. Port 0
    // leaves the local port to the system. With an empty source, connect() opens the socket
    // itself.
    if (!source.empty()) {
        stream.socket().open(tcp::v4());
        stream.socket().bind(tcp::endpoint(asio::ip::make_address(source), 0));
    }
    stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
}

}  // namespace

beast::tcp_stream connect_from(asio::io_context& io, unsigned short port, const std::string& source)
{
    beast::tcp_stream stream(io);
    connect_stream_from(stream, port, source);
    return stream;
}

template <class Stream>
BasicPageClient<Stream>::BasicPageClient(unsigned short port, const std::string& path, const std::string& origin,
                                         ssl::context* tls)
{
    open(port, PageAddress{path, origin, {}, {}}, tls);
}

template <class Stream>
BasicPageClient<Stream>::BasicPageClient(unsigned short port, const PageAddress& address, ssl::context* tls)
{
    open(port, address, tls);
}

template <class Stream>
void BasicPageClient<Stream>::open(unsigned short port, const PageAddress& address, ssl::context* tls)
{
    // `if constexpr` drops the other branch at compile time, which is needed because only the TLS
    // stream can be built from a context.
    if constexpr (std::is_same_v<Stream, TlsStream>) {
        if (!tls)
            throw std::logic_error("a TLS page needs its context");
        m_ws = std::make_unique<websocket::stream<Stream>>(m_io, *tls);
    } else {
        m_ws = std::make_unique<websocket::stream<Stream>>(m_io);
    }
    auto& lowest = beast::get_lowest_layer(*m_ws);
    connect_stream_from(lowest, port, address.source);
    if constexpr (std::is_same_v<Stream, TlsStream>)
        client_handshake(m_ws->next_layer());
    // The decorator edits the upgrade request while handshake() builds it, so it must be set
    // first. It keeps its own copy of the origin.
    m_ws->set_option(websocket::stream_base::decorator([origin = address.origin](websocket::request_type& request) {
        if (!origin.empty())
            request.set(http::field::origin, origin);
    }));
    m_ws->handshake(address.host.empty() ? "127.0.0.1:" + std::to_string(port) : address.host, address.path);
    // The deadline set for connecting stays on the TCP stream and would cut off a later
    // asynchronous read. From here read_one() limits each wait itself.
    lowest.expires_never();
    m_ws->text(true);
}

template <class Stream>
BasicPageClient<Stream>::~BasicPageClient()
{
    drop();
}

// Closes the TCP socket without a WebSocket close frame. Errors are ignored, so the destructor can
// call it again after a test did. A pending read completes with an error.
template <class Stream>
void BasicPageClient<Stream>::drop()
{
    beast::error_code ignored;
    beast::get_lowest_layer(*m_ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(*m_ws).socket().close(ignored);
    m_closed = true;
}

template <class Stream>
void BasicPageClient<Stream>::send(const std::string& text)
{
    m_ws->write(asio::buffer(text));
}

template <class Stream>
void BasicPageClient<Stream>::attach(const std::string& token)
{
    Json attach = message_of("attach");
    if (!token.empty())
        attach["token"] = token;
    send(attach);
}

// Starts one asynchronous read and runs m_io on the caller's thread until it completes or the time
// is up. Any read error counts as closed, not just a close frame, and later calls then return
// false at once.
template <class Stream>
bool BasicPageClient<Stream>::read_one()
{
    if (m_closed)
        return false;
    bool done = false;
    beast::error_code result;
    m_ws->async_read(m_buffer, [&](beast::error_code error, std::size_t) {
        done = true;
        result = error;
    });
    // The previous call left the context stopped because it ran out of work; without restart()
    // run_for() would return immediately.
    m_io.restart();
    m_io.run_for(kWatchdog);
    if (!done) {
        // The read's handler refers to the locals `done` and `result`. Closing the socket and
        // running the context again lets it finish before the exception ends their lifetime.
        drop();
        m_io.restart();
        m_io.run();
        throw std::runtime_error("timed out waiting for a message from the gateway");
    }
    if (result) {
        m_closed = true;
        return false;
    }
    // NOTE: as the page does, a batch (an array) is its messages in order.
    Json message = Json::parse(beast::buffers_to_string(m_buffer.data()));
    // async_read appends to the buffer, so what is left here would be parsed again in front of the
    // next message.
    m_buffer.consume(m_buffer.size());
    // A batch [a, b] adds two entries. An empty one adds none and still returns true, so callers
    // check the size again in a loop.
    if (message.is_array()) {
        for (Json& each : message)
            m_received.push_back(std::move(each));
    } else {
        m_received.push_back(std::move(message));
    }
    return true;
}

// Moves only m_taken and leaves the message in m_received. wait_for() does not move m_taken, so
// next() still returns messages that wait_for() has already looked at.
template <class Stream>
Json BasicPageClient<Stream>::next()
{
    while (m_taken >= m_received.size()) {
        if (!read_one())
            throw std::runtime_error("the gateway closed the WebSocket");
    }
    return m_received[m_taken++];
}

template <class Stream>
Json BasicPageClient<Stream>::wait_for(std::string_view kind, std::size_t from)
{
    return wait_for([kind](const Json& m) { return m.at("kind") == kind; }, from);
}

// Messages already received count as well. With two received and `from` 2, both are skipped and
// the search starts at the next one to arrive; passing received().size() thus waits for something
// new.
template <class Stream>
Json BasicPageClient<Stream>::wait_for(const std::function<bool(const Json&)>& wanted, std::size_t from)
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

template <class Stream>
void BasicPageClient<Stream>::wait_for_close()
{
    while (read_one()) {
    }
}

// The member templates are defined in this .cpp, so other translation units can link only against
// the two instantiations named here.
template class BasicPageClient<PlainStream>;
template class BasicPageClient<TlsStream>;

}  // namespace web::testing
