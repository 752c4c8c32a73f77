/*
 * Provides Windows Sockets style calls on top of BSD sockets. A failing system call goes through
 * fail() or checked(), which turn errno into a Windows code kept per thread for last_error().
 * Address arguments arrive as byte records and are copied into a sockaddr_in first, so a short
 * record fails before the system is asked. The calls with a time limit wait through poll_one,
 * which keeps to a steady-clock deadline across signals. Success does not clear the stored code,
 * so it is meaningful only right after a failure on the same thread.
 */
#include "platform/sockets.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/socket_records.h"

namespace platform::sockets {

namespace {

// Records and sockaddr_in are copied into each other byte for byte, so their sizes have to agree.
static_assert(sizeof(sockaddr_in) == kAddressRecordSize);

constexpr int kWsaEFault = 10014;        // WSAEFAULT: a bad address record
constexpr int kWsaHostNotFound = 11001;  // WSAHOST_NOT_FOUND

thread_local int t_last_error = 0;

// errno in the Windows Sockets numbering, so that messages read the same on both builds.
int wsa_code(int err)
{
    // Codes without a case of their own become 10000 + errno: ENOENT, which is 2, gives 10002.
    // EPIPE shares the code of ECONNRESET, so a send to a peer that has gone reads as a reset
    // connection.
    switch (err) {
    case 0: return 0;
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EFAULT: return kWsaEFault;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case EWOULDBLOCK: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return kWsaENotSock;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case EOPNOTSUPP: return 10045;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return kWsaEConnReset;
    case EPIPE: return kWsaEConnReset;
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return kWsaEConnRefused;
    case EHOSTUNREACH: return 10065;
    default: return 10000 + err;
    }
}

// Reads errno, so it must run before any other call that could change it.
int fail()
{
    t_last_error = wsa_code(errno);
    return -1;
}

// A template because the system calls return int or ssize_t; the value passes through in its own
// type, and any negative one becomes -1.
template <class R>
R checked(R result)
{
    if (result < 0)
        return static_cast<R>(fail());
    return result;
}

int bad_address()
{
    t_last_error = kWsaEFault;
    return -1;
}

// poll for one socket, resumed after signals until the time is used up: the events seen,
// 0 after `milliseconds`, -1 with errno on failure.
int poll_one(Socket s, short events, int milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        pollfd entry{s, events, 0};
        // The time left is worked out anew after a signal and rounded up: 0.4 ms becomes 1, where
        // rounding down would end the wait early. Once the deadline has passed, or with a negative
        // limit, poll gets 0 and only looks, since a negative value would make it wait forever.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const int ready = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        // The events may be POLLERR or POLLHUP, which poll reports unasked, so a positive result
        // does not prove that the requested event occurred.
        if (ready > 0)
            return entry.revents;
        if (ready == 0 || errno != EINTR)
            return ready;
    }
}
}  // namespace

int startup(std::uint16_t version, std::string& description)
{
    description.assign(400, '\0');
    // The low byte is the major version: 0x0101 prints as 1.1 and 0x0002 as 2.0. The description
    // stays 400 bytes long, with nulls after the text.
    std::snprintf(description.data(), description.size(), "BSD sockets, version %u.%u",
                  version & 0xFFu, version >> 8);
    return 0;
}

int cleanup()
{
    return 0;
}

Socket open(int family, int type, int protocol)
{
    return checked(::socket(family, type, protocol));
}

int close(Socket s)
{
    return checked(::close(s));
}

int bind(Socket s, const std::string& address, int length)
{
    sockaddr_in sa{};
    if (!read_address_record(address, length, &sa, sizeof sa))
        return bad_address();
    // NOTE: without SO_REUSEADDR a server restarted on the same port fails to bind while the
    // connection its predecessor closed is in TIME-WAIT, which Windows does not hold against
    // a new listener. On POSIX the option allows no second listener on a port in use, so the
    // rule of one server per port stands. (On Windows the option would allow exactly that.)
    const int on = 1;
    if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return fail();
    return checked(::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
}

int connect(Socket s, const std::string& address, int length)
{
    sockaddr_in sa{};
    if (!read_address_record(address, length, &sa, sizeof sa))
        return bad_address();
    return checked(::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
}

int listen(Socket s, int backlog)
{
    return checked(::listen(s, backlog));
}

Socket accept(Socket s, std::string& peer)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const int result = ::accept(s, reinterpret_cast<sockaddr*>(&sa), &len);
    if (result < 0)
        return fail();
    // accept reports the full length of the address even when it did not fit, so the record is
    // clamped to the size of `sa`. On failure `peer` is left as it was.
    peer = address_record(&sa, static_cast<long>(len), sizeof sa);
    return result;
}

int send(Socket s, const char* data, int length, int flags)
{
    // NOTE: MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE, as
    // Windows reports it.
    return static_cast<int>(checked(::send(s, data, length, flags | MSG_NOSIGNAL)));
}

int recv(Socket s, char* buffer, int length, int flags)
{
    return static_cast<int>(checked(::recv(s, buffer, length, flags)));
}

int shutdown(Socket s, int how)
{
    return checked(::shutdown(s, how));
}

int last_error()
{
    return t_last_error;
}

int set_no_delay(Socket s)
{
    const int on = 1;
    return checked(::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on));
}

bool is_tcp(Socket s)
{
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    int protocol = 0;
    socklen_t protocol_size = sizeof protocol;
    // The family test rules out local sockets, and the protocol test rules out other protocols
    // over IP. A failed query gives false and leaves last_error() alone.
    return ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &size) == 0 &&
           (local.ss_family == AF_INET || local.ss_family == AF_INET6) &&
           ::getsockopt(s, SOL_SOCKET, SO_PROTOCOL, &protocol, &protocol_size) == 0 &&
           protocol == IPPROTO_TCP;
}

int set_peer_timeout(Socket s, const PeerTimeout& timeout)
{
    const int on = 1;
    const unsigned unacknowledged = static_cast<unsigned>(timeout.unacknowledged_ms);
    // The options are set in turn and the first failure ends the chain, so those set before it
    // remain in force after a -1.
    if (::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
        ::setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, &timeout.idle_seconds,
                     sizeof timeout.idle_seconds) != 0 ||
        ::setsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, &timeout.interval_seconds,
                     sizeof timeout.interval_seconds) != 0 ||
        ::setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, &timeout.probes, sizeof timeout.probes) != 0 ||
        ::setsockopt(s, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledged, sizeof unacknowledged) != 0)
        return fail();
    return 0;
}

int set_receive_timeout(Socket s, int milliseconds)
{
    // 1500 ms becomes 1 s and 500000 µs. Zero turns the limit off, so receives wait without end.
    timeval tv{};
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    return checked(::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv));
}

int connect_within(Socket s, const std::string& address, int length, int milliseconds)
{
    sockaddr_in sa{};
    if (!read_address_record(address, length, &sa, sizeof sa))
        return bad_address();
    // Non-blocking mode makes connect return at once with EINPROGRESS, so that the wait can be
    // bounded by poll. The original flags are kept to be put back on success and failure alike.
    const int flags = ::fcntl(s, F_GETFL);
    if (flags < 0 || ::fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0)
        return fail();
    int error = 0;
    if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            // Writability only says that the attempt has ended. SO_ERROR tells how, overwriting
            // EINPROGRESS with 0 on success or with the connection's error.
            const int ready = poll_one(s, POLLOUT, milliseconds);
            socklen_t size = sizeof error;
            if (ready < 0)
                error = errno;
            else if (ready == 0)
                error = ETIMEDOUT;
            else if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                error = errno;
        }
    }
    ::fcntl(s, F_SETFL, flags);
    // The outcome is held in `error` rather than errno, which restoring the flags may have
    // changed. The socket is not closed on failure; that stays with the caller.
    if (error != 0) {
        t_last_error = wsa_code(error);
        return -1;
    }
    return 0;
}

int send_within(Socket s, const char* data, int length, int milliseconds)
{
    using Clock = std::chrono::steady_clock;
    // One deadline covers all rounds, so a socket that polls writable but again has no room cannot
    // extend the wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // MSG_DONTWAIT: this one send takes what fits and never blocks.
        const ssize_t sent = ::send(s, data, static_cast<std::size_t>(length),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        // A partial send ends the call, and the caller sends the rest. The first attempt comes
        // before any wait, so data can go out even with a limit of 0.
        if (sent >= 0)
            return static_cast<int>(sent);
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return fail();
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        // An error event also counts as ready here; the next send then fails with the actual
        // cause.
        const int ready = left.count() > 0 ? poll_one(s, POLLOUT, static_cast<int>(left.count())) : 0;
        if (ready < 0)
            return fail();
        if (ready == 0) {
            t_last_error = kWsaETimedOut;
            return -1;
        }
    }
}

int wait_readable(Socket s, int milliseconds)
{
    const int ready = poll_one(s, POLLIN, milliseconds);
    if (ready < 0)
        return fail();
    return ready > 0 ? 1 : 0;
}

int local_port(Socket s)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return fail();
    return ntohs(sa.sin_port);
}

std::uint32_t parse_ipv4(const char* text)
{
    return ::inet_addr(text);
}

std::uint16_t network_order16(std::uint16_t value)
{
    return ::htons(value);
}

std::optional<HostEntry> resolve_host(const char* name)
{
    // The hostent belongs to the library and may be overwritten by the next lookup, so its fields
    // are turned into a HostEntry right away. Whatever the cause, a failed lookup is reported as
    // host not found.
    const hostent* h = ::gethostbyname(name);
    if (!h) {
        t_last_error = kWsaHostNotFound;
        return std::nullopt;
    }
    return host_entry(h->h_name, h->h_aliases, h->h_addrtype, h->h_length, h->h_addr_list);
}

}  // namespace platform::sockets
