/*
 * Plays the client's side of a connection on the calling thread. Each wait loops over pump, which
 * runs one read and feeds the bytes to the protocol; what the mirror then has for the page
 * collects in m_sent. The socket is read only inside a wait, so nothing from the server arrives
 * between two of them. pump also records the connection's end in m_closed, which stops the waits.
 */
#include "server_link.h"

#include <array>
#include <stdexcept>
#include <thread>

namespace web::testing {

namespace asio = boost::asio;
using asio::ip::tcp;

ServerLink::ServerLink(int port)
    : m_mirror([this](Json message) { m_sent.push_back(std::move(message)); }),
      m_protocol(m_mirror, [this](std::string_view bytes) { asio::write(m_socket, asio::buffer(bytes)); })
{
    // The mirror is built first, since the protocol's initializer takes it; it can be given the
    // protocol only here, once both exist.
    m_mirror.attach(&m_protocol);
    const tcp::endpoint server(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    const auto deadline = std::chrono::steady_clock::now() + kWatchdog;
    for (;;) {
        boost::system::error_code error;
        m_socket.connect(server, error);
        if (!error)
            break;
        // A failed connect leaves the socket open; closed, it is opened afresh by the next
        // attempt.
        m_socket.close();
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("no server accepted on port " + std::to_string(port));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    m_socket.set_option(tcp::no_delay(true));
}

ServerLink::~ServerLink()
{
    boost::system::error_code ignored;
    m_socket.shutdown(tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
}

bool ServerLink::pump(std::chrono::steady_clock::duration left)
{
    std::array<char, 65536> buffer{};
    bool got = false;
    m_socket.async_read_some(asio::buffer(buffer), [&](boost::system::error_code error, std::size_t n) {
        if (error == asio::error::operation_aborted)
            return;  // the watchdog's turn ended the read: nothing came
        got = true;
        if (error) {
            m_closed = true;
            // An orderly end of the stream is passed on as an empty reason, any other error as its
            // text.
            m_protocol.connection_closed(error == asio::error::eof ? std::string() : error.message());
            return;
        }
        m_protocol.feed(std::string_view(buffer.data(), n));
        m_protocol.process();
    });
    // An io_context that ran out of work stays stopped, and run_for would return at once without
    // this. With the read as its only work, run_for returns as soon as the handler has run.
    m_io.restart();
    m_io.run_for(left);
    if (!got) {
        // Stops the read and lets its handler run before the buffer goes.
        m_socket.cancel();
        m_io.restart();
        m_io.run();
        return false;
    }
    return true;
}

void ServerLink::wait_until(const std::function<bool()>& condition, const std::string& what)
{
    const auto deadline = std::chrono::steady_clock::now() + kWatchdog;
    // The condition comes before the check of m_closed, so one that the last bytes or the close
    // itself made true still succeeds.
    while (!condition()) {
        if (m_closed)
            throw std::runtime_error("the connection closed while waiting for " + what);
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            throw std::runtime_error("timed out waiting for " + what);
        pump(left);
    }
}

Json ServerLink::wait_for(std::string_view kind, std::size_t from)
{
    std::size_t found = 0;
    wait_until(
        [&] {
            // With `from` 3 the search starts at m_sent[3], past the three messages already there.
            for (std::size_t i = from; i < m_sent.size(); ++i) {
                if (m_sent[i].at("kind") == kind) {
                    found = i;
                    return true;
                }
            }
            return false;
        },
        "a \"" + std::string(kind) + "\" message");
    return m_sent[found];
}

void ServerLink::wait_for_close()
{
    const auto deadline = std::chrono::steady_clock::now() + kWatchdog;
    while (!m_closed) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            throw std::runtime_error("timed out waiting for the server to close");
        pump(left);
    }
    m_mirror.session_over();
}

std::string ServerLink::page(std::string_view text)
{
    auto read = parse_page_message(text);
    if (auto* refusal = std::get_if<InputRefusal>(&read))
        return refusal->reason;
    const auto refusal = m_mirror.apply(std::get<PageCommand>(read));
    return refusal ? refusal->reason : std::string();
}

}  // namespace web::testing
