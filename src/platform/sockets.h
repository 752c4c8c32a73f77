#pragma once
// Thin socket calls with the Windows Sockets conventions on every platform: sockets are
// numbers, -1 is "no socket" and the error result, and last_error() gives Windows Sockets
// error codes (the POSIX build translates errno into them).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::sockets {

using Socket = std::int32_t;
inline constexpr Socket kNoSocket = -1;

// Starts the socket library with the requested version (0x0101 for 1.1); 0 on success.
// `description` receives the library's description record.
int startup(std::uint16_t version, std::string& description);
int cleanup();

Socket open(int family, int type, int protocol);
int close(Socket s);
// `address` is a 16-byte IPv4 address record in the Windows layout (family little-endian,
// port and address in network order).
int bind(Socket s, const std::string& address, int length);
int connect(Socket s, const std::string& address, int length);
int listen(Socket s, int backlog);
// `peer` receives as many bytes of the peer's address record as the call reports.
Socket accept(Socket s, std::string& peer);
int send(Socket s, const char* data, int length, int flags);
int recv(Socket s, char* buffer, int length, int flags);
int shutdown(Socket s, int how);
int last_error();

// Disables Nagle's algorithm on a connected socket; 0 on success.
int set_no_delay(Socket s);
// Whether the socket is a TCP socket (IPv4 or IPv6), not a local socket pair.
bool is_tcp(Socket s);
// How a connection notices a peer that vanished without a word (unplugged, powered off):
// after `idle_seconds` without traffic, a keep-alive probe every `interval_seconds`, at
// most `probes` unanswered; and data sent (or probes of a window the peer keeps shut) that
// stay unacknowledged for `unacknowledged_ms`. Then sends and receives fail with
// kWsaETimedOut.
struct PeerTimeout {
    int idle_seconds = 0;
    int interval_seconds = 0;
    int probes = 0;
    int unacknowledged_ms = 0;
};
// Sets SO_KEEPALIVE, TCP_KEEPIDLE, TCP_KEEPINTVL, TCP_KEEPCNT and TCP_USER_TIMEOUT on a
// connected TCP socket; 0 on success. Windows: does nothing and returns 0 (the Windows
// builds keep the connection's system defaults, without keep-alive).
int set_peer_timeout(Socket s, const PeerTimeout& timeout);
// Makes receives on the socket fail after this many milliseconds without data; 0 on success.
int set_receive_timeout(Socket s, int milliseconds);
// The local port a socket is bound to (host order), or -1.
int local_port(Socket s);

// connect with a bound on the wait: 0 when connected within `milliseconds`, else -1 with
// last_error() the connection's error, or kWsaETimedOut when the time ran out. The socket
// stays blocking for the caller.
int connect_within(Socket s, const std::string& address, int length, int milliseconds);
// Sends what room the socket has for, up to `length` bytes, waiting at most `milliseconds`
// for room: the count sent (at least 1 when `length` is), else -1 with last_error() the
// error, or kWsaETimedOut when no room came in time (a peer that stopped reading). The
// socket stays blocking for the caller.
int send_within(Socket s, const char* data, int length, int milliseconds);
// Waits until a receive on the socket would not block (data, end of stream or an error is
// there): 1 ready, 0 when `milliseconds` passed first, -1 on failure (see last_error()).
int wait_readable(Socket s, int milliseconds);

// inet_addr: the address as a 32-bit number whose little-endian bytes are the address in
// network order; 0xFFFFFFFF when the text is not an address.
std::uint32_t parse_ipv4(const char* text);
std::uint16_t network_order16(std::uint16_t value);

struct HostEntry {
    std::string name;
    std::vector<std::string> aliases;
    int address_type = 0;
    int address_length = 0;
    std::vector<std::string> addresses;  // each address_length bytes, network order
};
std::optional<HostEntry> resolve_host(const char* name);

// Windows Sockets error codes used by the portable code.
inline constexpr int kWsaEConnReset = 10054;
inline constexpr int kWsaEConnRefused = 10061;
inline constexpr int kWsaENotSock = 10038;
inline constexpr int kWsaETimedOut = 10060;

}  // namespace platform::sockets
