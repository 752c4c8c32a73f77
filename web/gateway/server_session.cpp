#include "server_session.h"

#include <array>
#include <span>

#include "gateway.h"
#include "page_messages.h"
#include "page_socket.h"

namespace web {

ServerSession::ServerSession(Gateway& gateway, asio::io_context& io, SessionId id, const GatewaySettings& settings)
    : m_gateway(gateway),
      m_id(id),
      m_socket(io),
      m_retry(io),
      m_mirror([this](Json message) { to_page(message); }),
      m_protocol(m_mirror, [this](std::string_view frame) { write(frame); }),
      m_gate(settings, Clock::now())
{
    m_mirror.attach(&m_protocol);
}

namespace {

// What the page is told when the server connection cannot be opened: the gateway's own
// limit is not the application's absence, and the operator's remedy differs.
std::string connect_failure_reason(const boost::system::error_code& error)
{
    if (error == asio::error::no_descriptors ||
        error == boost::system::errc::too_many_files_open_in_system)
        return "the gateway can open no more connections (its limit on open files)";
    return "the application's server cannot be reached";
}

}  // namespace

void ServerSession::connect(const tcp::resolver::results_type& server)
{
    m_server = server;
    try_connect(std::chrono::steady_clock::now() + kConnectRetryTime);
}

void ServerSession::try_connect(std::chrono::steady_clock::time_point give_up)
{
    // NOTE: the socket is opened here first because the connect over a list of addresses
    // reports a socket that would not open as cancelled; the connect closes and opens it
    // again, which takes no further descriptor.
    boost::system::error_code opened;
    if (!m_server.empty() && !m_socket.is_open())
        m_socket.open(m_server.begin()->endpoint().protocol(), opened);
    if (opened) {
        // Told from the loop, as a failed connect is, not from inside the caller's attach.
        asio::post(m_socket.get_executor(), [self = shared_from_this(), reason = connect_failure_reason(opened)] {
            if (!self->m_over)
                self->over(reason);
        });
        return;
    }
    asio::async_connect(m_socket, m_server, [self = shared_from_this(), give_up](boost::system::error_code error, const tcp::endpoint&) {
        if (self->m_over)
            return;
        if (error == asio::error::connection_refused &&
            std::chrono::steady_clock::now() + kConnectRetryInterval < give_up) {
            self->m_retry.expires_after(kConnectRetryInterval);
            self->m_retry.async_wait([self, give_up](boost::system::error_code waited) {
                if (!waited && !self->m_over)
                    self->try_connect(give_up);
            });
            return;
        }
        if (error) {
            self->over(connect_failure_reason(error));
            return;
        }
        boost::system::error_code ignored;
        self->m_socket.set_option(tcp::no_delay(true), ignored);
        // Reads wait for the socket to be readable and then take what is there (read()).
        self->m_socket.non_blocking(true, ignored);
        self->read();
    });
}

void ServerSession::attach(const std::shared_ptr<PageSocket>& page, const std::optional<std::string>& token)
{
    m_page = page;
    if (token) {
        Json session = message_of(messages::kSession);
        session["token"] = *token;
        page->send(message_text(session));
    }
    page->send(message_text(m_mirror.snapshot()));
}

void ServerSession::from_page(std::string_view text)
{
    if (m_over)
        return;
    auto read = m_gate.admit(text, Clock::now());
    if (auto* refusal = std::get_if<InputRefusal>(&read)) {
        to_page(refused_message(*refusal));
        return;
    }
    if (auto refusal = m_mirror.apply(std::get<PageCommand>(read)))
        to_page(refused_message(*refusal));
}

namespace {

// One buffer for every session's reads: the gateway runs on one thread and a session reads
// only once its socket is readable, so no read holds a buffer while it waits.
std::span<char> shared_read_buffer()
{
    static std::array<char, 16 * 1024> buffer;
    return buffer;
}

}  // namespace

void ServerSession::read()
{
    m_socket.async_wait(tcp::socket::wait_read, [self = shared_from_this()](boost::system::error_code error) {
        if (self->m_over)
            return;
        std::size_t n = 0;
        if (!error) {
            const std::span<char> buffer = shared_read_buffer();
            n = self->m_socket.read_some(asio::buffer(buffer.data(), buffer.size()), error);
            if (error == asio::error::would_block || error == asio::error::try_again) {
                self->read();
                return;
            }
        }
        if (error) {
            self->over(error == asio::error::eof ? std::string() : error.message());
            return;
        }
        self->m_protocol.feed(std::string_view(shared_read_buffer().data(), n));
        self->m_protocol.process();
        self->read();
    });
}

void ServerSession::write(std::string_view frame)
{
    if (m_over)
        return;
    m_out.emplace_back(frame);
    if (!m_writing)
        write_next();
}

void ServerSession::write_next()
{
    if (m_out.empty()) {
        m_writing = false;
        return;
    }
    m_writing = true;
    asio::async_write(m_socket, asio::buffer(m_out.front()), [self = shared_from_this()](boost::system::error_code error, std::size_t) {
        if (self->m_over)
            return;
        if (error) {
            // NOTE: the read ends too, with the reason; the frames left have no reader.
            self->m_out.clear();
            self->m_writing = false;
            boost::system::error_code ignored;
            self->m_socket.shutdown(tcp::socket::shutdown_both, ignored);
            return;
        }
        self->m_out.pop_front();
        self->write_next();
    });
}

void ServerSession::over(const std::string& reason)
{
    m_over = true;
    m_protocol.connection_closed(reason);
    m_mirror.session_over();
    if (auto page = m_page.lock())
        page->close_after_queue();
    boost::system::error_code ignored;
    m_socket.close(ignored);
    m_gateway.session_over(m_id, reason);
}

void ServerSession::close()
{
    m_over = true;
    m_page.reset();
    m_retry.cancel();
    boost::system::error_code ignored;
    m_socket.shutdown(tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
}

void ServerSession::to_page(const Json& message)
{
    if (auto page = m_page.lock())
        page->send(message_text(message));
}

}  // namespace web
