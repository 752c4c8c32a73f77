#include "server_session.h"

#include <array>
#include <span>

#include "gateway.h"
#include "page_messages.h"
#include "page_socket.h"
#include "snapshot_writer.h"

namespace web {

// A snapshot being written to a page, piece by piece: while any is, the session reads
// nothing from its server and holds its page's commands, so that the tree stays as it is.
class ServerSession::SnapshotStream {
public:
    explicit SnapshotStream(std::shared_ptr<ServerSession> session)
        : m_session(std::move(session)), m_writer(m_session->m_mirror)
    {
        ++m_session->m_snapshots;
    }
    ~SnapshotStream() { m_session->snapshot_finished(); }
    SnapshotStream(const SnapshotStream&) = delete;
    SnapshotStream& operator=(const SnapshotStream&) = delete;

    MessagePiece next()
    {
        std::string text = m_writer.next(kSnapshotPieceBytes);
        const bool last = text.empty() || m_writer.done();
        return {std::move(text), last};
    }

private:
    std::shared_ptr<ServerSession> m_session;
    SnapshotWriter m_writer;
};

ServerSession::ServerSession(Gateway& gateway, asio::io_context& io, SessionId id, const GatewaySettings& settings)
    : m_gateway(gateway),
      m_id(id),
      m_socket(io),
      m_retry(io),
      m_mirror([this](Json message) { to_page(message); }, settings),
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
        self->m_connected = true;
        self->resume_reading();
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
    auto stream = std::make_shared<SnapshotStream>(shared_from_this());
    page->send_in_pieces([stream] { return stream->next(); });
}

void ServerSession::detach()
{
    m_page.reset();
    resume_reading();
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
    auto& command = std::get<PageCommand>(read);
    if (m_snapshots == 0) {
        carry_out(command);
        return;
    }
    if (m_held.size() >= kMaxHeldPageCommands) {
        to_page(refused_message(InputRefusal{std::string(kind_of(command)),
                                             "the gateway is still sending the page its window; try again"}));
        return;
    }
    m_held.push_back(std::move(command));
}

void ServerSession::carry_out(const PageCommand& command)
{
    if (auto refusal = m_mirror.apply(command))
        to_page(refused_message(*refusal));
}

void ServerSession::page_caught_up()
{
    resume_reading();
}

void ServerSession::snapshot_finished()
{
    --m_snapshots;
    if (m_snapshots > 0 || m_over)
        return;
    // NOTE: a command carried out may start another snapshot (none does today); what is
    // held then waits for that one.
    while (!m_held.empty() && m_snapshots == 0 && !m_over) {
        const PageCommand command = std::move(m_held.front());
        m_held.pop_front();
        carry_out(command);
    }
    resume_reading();
}

namespace {

// What one session reads from its server in one turn of the gateway's thread, at most.
// Each turn's frames are carried out before any other session's turn, so this is what a
// server that floods its frames can make every other session wait: small enough that
// their round trips stay as they were (a read of 16 KiB of "Destroy" frames held them for
// about 1 ms), large enough that an honest burst costs few turns.
constexpr std::size_t kServerReadBytes = 1024;

// One buffer for every session's reads: the gateway runs on one thread and a session reads
// only once its socket is readable, so no read holds a buffer while it waits.
std::span<char> shared_read_buffer()
{
    static std::array<char, kServerReadBytes> buffer;
    return buffer;
}

}  // namespace

bool ServerSession::may_read() const
{
    if (m_over || m_snapshots > 0)
        return false;
    const auto page = m_page.lock();
    return !page || !page->behind();
}

void ServerSession::resume_reading()
{
    if (m_connected && !m_reading && may_read())
        read();
}

void ServerSession::read()
{
    m_reading = true;
    m_socket.async_wait(tcp::socket::wait_read, [self = shared_from_this()](boost::system::error_code error) {
        if (self->m_over)
            return;
        if (!error && !self->may_read()) {
            self->m_reading = false;  // what is there stays in the socket until the page is ready
            return;
        }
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
        if (self->m_over)
            return;
        // A stream that cannot be read on is not read on: the reader would keep every byte.
        if (self->m_protocol.state() != rt::client::TerminalProtocol::State::Running) {
            self->over(self->m_protocol.lost_reason());
            return;
        }
        if (const auto passed = self->m_mirror.bound_passed()) {
            self->over(*passed);
            return;
        }
        self->m_reading = false;
        self->resume_reading();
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
    m_held.clear();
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
    m_held.clear();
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
