/*
 * Opens TCP connections with a time limit and keeps a process-wide table of port and socket pairs,
 * so that connections can be shut down by port. The socket library is started before a socket is
 * opened. The table owns no socket: entries come and go by the note and forget calls, and cutting
 * leaves them in place. One mutex guards every access to it.
 */
#include "client/harness_sockets.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace rt::client {

namespace sockets = platform::sockets;

namespace {

constexpr int kAfInet = 2;
constexpr int kSockStream = 1;
constexpr int kIpProtoTcp = 6;
constexpr int kShutdownBoth = 2;
constexpr std::uint16_t kWinsockVersion11 = 0x0101;

struct Connections {
    std::mutex mutex;
    std::vector<std::pair<int, sockets::Socket>> by_port;
};

Connections& connections()
{
    static Connections table;
    return table;
}

}  // namespace

void start_socket_library()
{
    // NOTE: never cleaned up: Windows counts start-ups, so the harness's start keeps the
    // library for its own sockets when an in-process server cleans its start up.
    static const int started = [] {
        std::string description;
        return sockets::startup(kWinsockVersion11, description);
    }();
    (void)started;
}

sockets::Socket connect_loopback(int port, std::chrono::milliseconds timeout)
{
    return connect_to(PeerAddress{Value(sockets::parse_ipv4("127.0.0.1")), Value(port)}, timeout);
}

sockets::Socket connect_to(const PeerAddress& peer, std::chrono::milliseconds timeout)
{
    start_socket_library();
    const sockets::Socket s = sockets::open(kAfInet, kSockStream, kIpProtoTcp);
    if (s == sockets::kNoSocket)
        return s;
    const std::string address = address_record(peer.port, peer.ipv4_address);
    // A zero or negative timeout becomes 1 ms, so connect_within gets a positive wait.
    const int milliseconds = static_cast<int>(std::max<long long>(1, timeout.count()));
    if (sockets::connect_within(s, address, static_cast<int>(address.size()), milliseconds) != 0) {
        // The caller sees only kNoSocket on failure, so the socket must be closed here or it would
        // leak.
        sockets::close(s);
        return sockets::kNoSocket;
    }
    sockets::set_no_delay(s);
    return s;
}

void note_terminal_connection(int port, sockets::Socket socket)
{
    Connections& table = connections();
    std::lock_guard lock(table.mutex);
    table.by_port.emplace_back(port, socket);
}

void forget_terminal_connection(sockets::Socket socket)
{
    Connections& table = connections();
    std::lock_guard lock(table.mutex);
    // Must run before the socket is closed: the system may give the same handle value to a new
    // connection, which a stale entry would then cut. An unknown socket changes nothing.
    std::erase_if(table.by_port, [socket](const auto& entry) { return entry.second == socket; });
}

void cut_terminal_connections(int port)
{
    Connections& table = connections();
    // Held across the shutdowns, so a terminal that forgets its socket before closing it cannot
    // close it halfway through this loop.
    std::lock_guard lock(table.mutex);
    for (const auto& [connected_port, socket] : table.by_port) {
        if (connected_port == port)
            sockets::shutdown(socket, kShutdownBoth);
    }
}

}  // namespace rt::client
