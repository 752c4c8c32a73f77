#include "transport/connection.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/sockets.h"
#include "rtserver/runtime/call_trace.h"
#include "runtime/diagnostics.h"
#include "transport/connection_failure.h"
#include "transport/peer_address.h"
#include "transport/peer_timeout.h"
#include "transport/socket_binding.h"

namespace rt {

namespace {

constexpr int kAfInet = 2;
constexpr int kSockStream = 1;
constexpr int kIpProtoTcp = 6;
constexpr int kShutdownBoth = 2;

bool failed(const Value& result)
{
    return result.number() == -1;
}

Value open_tcp_socket()
{
    return SOCKET(kAfInet, kSockStream, kIpProtoTcp);
}

// Every frame goes out in one send; back-to-back posts must not wait on delayed ACKs.
void send_without_delay(const Value& socket)
{
    platform::sockets::set_no_delay(static_cast<platform::sockets::Socket>(socket.number()));
}

std::string g_listen_address;  // empty: every local address
int g_peer_timeout_seconds = 0;  // 0: no bound

// The options of every TCP connection the server holds; a failure is noted and the
// connection served all the same.
void prepare_tcp(const Value& socket, const char* component)
{
    send_without_delay(socket);
    if (g_peer_timeout_seconds <= 0)
        return;
    const auto s = static_cast<platform::sockets::Socket>(socket.number());
    if (platform::sockets::set_peer_timeout(s, peer_timeout(g_peer_timeout_seconds)) != 0)
        note(component, "the terminal time-out of " + std::to_string(g_peer_timeout_seconds) +
                            " s cannot be set: socket error " +
                            std::to_string(platform::sockets::last_error()));
}

// The listen address as the IPv4 number of the address record (0 for every local
// address); nothing when it is not a dotted IPv4 address.
std::optional<Value> listen_ipv4()
{
    if (g_listen_address.empty())
        return Value(0);
    const Value ipv4 = INET_ADDR(Value(g_listen_address));
    if (failed(ipv4)) {
        note("raccept", "listen address \"" + g_listen_address +
                            "\" is not a dotted IPv4 address");
        return std::nullopt;
    }
    return ipv4;
}

}  // namespace

void set_listen_address(std::string dotted_address)
{
    g_listen_address = std::move(dotted_address);
}

void set_peer_timeout_seconds(int seconds)
{
    g_peer_timeout_seconds = seconds;
}

bool Connection::accept(const Value& port)
{
    RT_ROUTINE_ARGS("RACCEPT", port);
    const std::optional<Value> local = listen_ipv4();
    if (!local)
        return false;
    const Value listener = open_tcp_socket();
    if (failed(listener))
        return false;
    if (BIND(listener, address_record(port, *local)).number() != 0 ||
        LISTEN(listener, 1).number() != 0) {
        CLOSESOCKET(listener);
        return false;
    }
    Value peer;
    const Value accepted = ACCEPT(listener, &peer);
    CLOSESOCKET(listener);  // no second peer can connect
    if (failed(accepted))
        return false;
    prepare_tcp(accepted, "raccept");
    hold(accepted);
    return true;
}

void Connection::adopt(Socket socket)
{
    if (platform::sockets::is_tcp(socket))
        prepare_tcp(Value(socket), "rtserver");
    hold(Value(socket));
}

bool Connection::connect(const Value& address)
{
    RT_ROUTINE_ARGS("RCONNECT", address);
    const std::optional<PeerAddress> peer = resolve_peer(address);
    if (!peer)
        return false;
    const Value s = open_tcp_socket();
    if (failed(s))
        return false;
    if (failed(CONNECT(s, address_record(peer->port, peer->ipv4_address)))) {
        CLOSESOCKET(s);
        return false;
    }
    send_without_delay(s);
    hold(s);
    return true;
}

void Connection::hold(const Value& socket)
{
    m_socket = socket;
    m_reader = {};
    m_send_failed = false;
}

void Connection::disconnect()
{
    RT_ROUTINE("RDISCONNECT");
    if (m_socket.is_nil())
        return;
    SHUTDOWN(m_socket, kShutdownBoth);
    CLOSESOCKET(m_socket);
    m_socket = Value();
}

Value Connection::socket() const
{
    return m_socket.is_nil() ? Value(platform::sockets::kNoSocket) : m_socket;
}

// NOTE: sends and receives call the socket layer on the frame's own bytes rather than
// SEND and RECV, whose Values would copy every frame twice on its way; the rules are theirs
// (all remaining bytes to each send, at most kMaxRecvBytes to each receive).
bool Connection::send_frame(std::string_view frame)
{
    // The connection is broken once a send has failed: that failure was shown, and the
    // next receive ends the session. Trying again would show one more box (on Linux, one
    // more report) for every frame sent until then.
    if (m_send_failed)
        return false;
    const Socket s = handle();
    while (!frame.empty()) {
        const int sent = platform::sockets::send(
            s, frame.data(), static_cast<int>(std::min<std::size_t>(frame.size(), INT_MAX)), 0);
        if (sent <= 0) {
            SOCKET_ERROR();
            m_send_failed = true;
            return false;
        }
        frame.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

frame::FrameReader::Result Connection::receive_frame()
{
    if (m_send_failed)
        return frame::FrameReader::StreamEnd{"send failed"};
    for (;;) {
        const std::size_t needed = m_reader.needed();
        if (needed == 0)
            return m_reader.next();
        // A body is taken in pieces of at most one receive, so that memory grows with the
        // bytes that came, not with the length a frame claims.
        const std::size_t piece = std::min<std::size_t>(needed, kMaxRecvBytes);
        const std::size_t received = m_reader.fill(piece, [&](char* out, std::size_t count) {
            return receive_exactly(socket(), out, static_cast<std::int64_t>(count))
                       ? count
                       : std::size_t{0};
        });
        if (received == 0)
            return frame::FrameReader::StreamEnd{"receive failed"};
    }
}

static_assert(std::is_same_v<Connection::Socket, platform::sockets::Socket>);

Connection::Socket Connection::handle() const
{
    return is_open() ? static_cast<Socket>(m_socket.number()) : platform::sockets::kNoSocket;
}

bool receive_exactly(const Value& socket, char* out, std::int64_t count)
{
    const Value wanted(static_cast<double>(count));
    RT_ROUTINE_ARGS("RECV_BYTES", socket, wanted);
    const auto s = static_cast<platform::sockets::Socket>(socket.number());
    std::int64_t received = 0;
    while (received < count) {
        RT_LINE();
        const auto wanted_now = std::min<std::int64_t>(count - received, kMaxRecvBytes);
        const int n = platform::sockets::recv(s, out + received, static_cast<int>(wanted_now), 0);
        if (n <= 0) {
            SOCKET_ERROR();
            return false;
        }
        received += n;
    }
    return true;
}

Value RECV_BYTES(const Value& socket, std::int64_t count)
{
    std::string buffer;
    // Grows a receive at a time: a count that the peer never sends takes no more memory
    // than one receive's room.
    while (static_cast<std::int64_t>(buffer.size()) < count) {
        const std::size_t filled = buffer.size();
        const auto piece = static_cast<std::size_t>(
            std::min<std::int64_t>(count - static_cast<std::int64_t>(filled), kMaxRecvBytes));
        buffer.resize(filled + piece);
        if (!receive_exactly(socket, buffer.data() + filled, static_cast<std::int64_t>(piece)))
            return {};
    }
    return Value(std::move(buffer));
}

}  // namespace rt
