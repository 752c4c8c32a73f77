/*
 * Plays the server's side of the gateway's connection over a loopback socket, with the test
 * deciding what is sent and when. The constructor only listens; accept_from() has to succeed
 * before bytes can be written or messages read. Outgoing bytes go out raw, so a test can also send
 * broken or partial frames, while incoming ones pass through m_reader and come back as whole
 * messages. Waits use poll() with a time limit, so a silent gateway ends in an exception or a
 * false result.
 */
#include "scripted_server.h"

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "rtserver/transport/frame.h"
#include "server_link.h"  // kWatchdog

namespace web::testing {

namespace {

constexpr int kWatchdogMs = static_cast<int>(std::chrono::milliseconds(kWatchdog).count());

}  // namespace


ScriptedServer::ScriptedServer()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        throw std::runtime_error("scripted server: no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address was zeroed, so the port is 0 and the system picks one, which getsockname()
    // writes back into `address`. On failure the listener is closed here, since a constructor that
    // throws gets no destructor call.
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 4) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_listener);
        throw std::runtime_error("scripted server: cannot listen");
    }
    m_port = ntohs(address.sin_port);
}

ScriptedServer::~ScriptedServer()
{
    if (m_connection >= 0)
        ::close(m_connection);
    ::close(m_listener);
}

// The listener may belong to another ScriptedServer, so one object can keep the port while others
// each hold a connection made to it.
void ScriptedServer::accept_from(const ScriptedServer& listening)
{
    pollfd waiting{listening.m_listener, POLLIN, 0};
    if (::poll(&waiting, 1, kWatchdogMs) != 1)
        throw std::runtime_error("scripted server: the gateway did not connect");
    m_connection = ::accept4(listening.m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (m_connection < 0)
        throw std::runtime_error("scripted server: accept failed");
}

// Returns false once the gateway has closed the connection. `patience` limits each wait for room,
// not the whole write, so a slow reader that keeps making progress does not make it throw.
bool ScriptedServer::write(std::string_view bytes, std::chrono::milliseconds patience)
{
    while (!bytes.empty()) {
        pollfd writable{m_connection, POLLOUT, 0};
        if (::poll(&writable, 1, static_cast<int>(patience.count())) != 1)
            throw std::runtime_error("scripted server: the gateway read nothing within the watchdog");
        // MSG_DONTWAIT sends what fits instead of blocking beyond `patience`. MSG_NOSIGNAL turns a
        // write to a closed connection into an error; the default signal would end the test
        // process.
        const ssize_t n = ::send(m_connection, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

rt::Array ScriptedServer::next_message()
{
    char buffer[4096];
    for (;;) {
        // The reader is asked before the socket. When one recv() brought two frames, the second is
        // returned by the next call without waiting for more bytes.
        auto next = m_reader.next();
        if (auto* frame = std::get_if<rt::frame::FrameReader::Frame>(&next)) {
            if (!frame->message.is_array())
                throw std::runtime_error("scripted server: a message that is not an array");
            return frame->message.array();
        }
        if (!std::holds_alternative<rt::frame::FrameReader::NeedBytes>(next))
            throw std::runtime_error("scripted server: a bad frame from the gateway");
        pollfd readable{m_connection, POLLIN, 0};
        if (::poll(&readable, 1, kWatchdogMs) != 1)
            throw std::runtime_error("scripted server: no message from the gateway within the watchdog");
        const ssize_t n = ::recv(m_connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            throw std::runtime_error("scripted server: the gateway closed the connection");
        m_reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
}

// Reads and discards whatever still arrives until the connection ends. These bytes do not reach
// m_reader, so next_message() cannot return them later.
bool ScriptedServer::closed_by_gateway(std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd readable{m_connection, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(patience.count())) != 1)
            return false;
        const ssize_t n = ::recv(m_connection, buffer, sizeof buffer, 0);
        // 0 is an orderly end, and errors such as a reset count as closed too. EINTR and EAGAIN
        // say nothing about the connection, so the loop tries again.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return true;
    }
    return false;
}

}  // namespace web::testing
