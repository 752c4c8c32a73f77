#include "platform/sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/socket_records.h"

namespace platform::sockets {

namespace {

// Records are read into and built from a raw sockaddr_in, so the portable size must match the
// system's.
static_assert(sizeof(sockaddr_in) == kAddressRecordSize);

SOCKET handle(Socket s)
{
    // Widening through an unsigned 32-bit value fills the upper half of a 64-bit SOCKET with
    // zeros, whatever the sign of the Socket.
    return static_cast<SOCKET>(static_cast<std::uint32_t>(s));
}

// Makes an unreadable address record look like a Winsock failure, so callers need only one error
// path.
int bad_address()
{
    WSASetLastError(WSAEFAULT);
    return -1;
}

timeval interval(int milliseconds)
{
    timeval tv{};
    // 1500 ms becomes 1 s and 500000 microseconds; the microsecond part stays below one second.
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    return tv;
}

enum class Readiness { Readable, Writable };

// Waits until the socket is ready as asked: 1 ready, 0 when `milliseconds` passed first,
// SOCKET_ERROR on failure.
int select_one(Socket s, Readiness wanted, int milliseconds)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(handle(s), &set);
    timeval tv = interval(milliseconds);
    fd_set* readable = wanted == Readiness::Readable ? &set : nullptr;
    fd_set* writable = wanted == Readiness::Writable ? &set : nullptr;
    // Winsock ignores the first argument. With one socket in one set, the result is at most 1.
    return ::select(0, readable, writable, nullptr, &tv);
}
}  // namespace

int startup(std::uint16_t version, std::string& description)
{
    WSADATA data{};
    const int result = WSAStartup(version, &data);
    // The whole structure is copied as raw bytes, even on failure; zeroing it first keeps those
    // bytes defined. The error code is the return value itself.
    description.assign(reinterpret_cast<const char*>(&data), sizeof data);
    return result;
}

int cleanup()
{
    return WSACleanup();
}

Socket open(int family, int type, int protocol)
{
    return static_cast<Socket>(::socket(family, type, protocol));
}

int close(Socket s)
{
    return ::closesocket(handle(s));
}

int bind(Socket s, const std::string& address, int length)
{
    sockaddr_in sa{};
    if (!read_address_record(address, length, &sa, sizeof sa))
        return bad_address();
    return ::bind(handle(s), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
}

int connect(Socket s, const std::string& address, int length)
{
    sockaddr_in sa{};
    if (!read_address_record(address, length, &sa, sizeof sa))
        return bad_address();
    return ::connect(handle(s), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
}

int listen(Socket s, int backlog)
{
    return ::listen(handle(s), backlog);
}

Socket accept(Socket s, std::string& peer)
{
    sockaddr_in sa{};
    // The length goes in as the buffer's capacity and comes back as the size of the peer's
    // address. `peer` is left untouched on failure.
    int len = sizeof sa;
    const SOCKET result = ::accept(handle(s), reinterpret_cast<sockaddr*>(&sa), &len);
    if (result == INVALID_SOCKET)
        return kNoSocket;
    peer = address_record(&sa, len, sizeof sa);
    return static_cast<Socket>(result);
}

int send(Socket s, const char* data, int length, int flags)
{
    return ::send(handle(s), data, length, flags);
}

int recv(Socket s, char* buffer, int length, int flags)
{
    return ::recv(handle(s), buffer, length, flags);
}

int shutdown(Socket s, int how)
{
    return ::shutdown(handle(s), how);
}

int last_error()
{
    return WSAGetLastError();
}

int set_no_delay(Socket s)
{
    const BOOL on = TRUE;
    return ::setsockopt(handle(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                        sizeof on);
}

bool is_tcp(Socket s)
{
    sockaddr_storage local{};
    int size = sizeof local;
    int type = 0;
    int type_size = sizeof type;
    return ::getsockname(handle(s), reinterpret_cast<sockaddr*>(&local), &size) == 0 &&
           (local.ss_family == AF_INET || local.ss_family == AF_INET6) &&
           ::getsockopt(handle(s), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type),
                        &type_size) == 0 &&
           type == SOCK_STREAM;
}

int set_peer_timeout(Socket, const PeerTimeout&)
{
    return 0;  // the connection keeps the system's defaults (platform/sockets.h)
}

int set_receive_timeout(Socket s, int milliseconds)
{
    // Winsock takes this option as a DWORD of milliseconds, not a timeval; 0 means wait without
    // limit.
    const DWORD ms = static_cast<DWORD>(milliseconds);
    return ::setsockopt(handle(s), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms),
                        sizeof ms);
}

int connect_within(Socket s, const std::string& address, int length, int milliseconds)
{
    sockaddr_in sa{};
    if (!read_address_record(address, length, &sa, sizeof sa))
        return bad_address();
    // A blocking connect would wait for the system's own timeout, so the socket is switched first
    // and the wait is left to select().
    u_long non_blocking = 1;
    if (::ioctlsocket(handle(s), FIONBIO, &non_blocking) != 0)
        return -1;
    int error = 0;
    if (::connect(handle(s), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        error = WSAGetLastError();
        // This code means that the attempt is under way; another code is already the final
        // outcome.
        if (error == WSAEWOULDBLOCK) {
            // NOTE: Windows reports a failed non-blocking connect in the exception set, not
            // in the write set.
            fd_set connected, failed;
            FD_ZERO(&connected);
            FD_ZERO(&failed);
            FD_SET(handle(s), &connected);
            FD_SET(handle(s), &failed);
            timeval tv = interval(milliseconds);
            const int ready = ::select(0, nullptr, &connected, &failed, &tv);
            int size = sizeof error;
            if (ready == SOCKET_ERROR)
                error = WSAGetLastError();
            else if (ready == 0)
                error = WSAETIMEDOUT;
            else if (FD_ISSET(handle(s), &failed)) {
                // SO_ERROR holds the reason for the failed attempt. If it reads 0, a refusal is
                // reported instead, since 0 would count as success below.
                if (::getsockopt(handle(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                                 &size) != 0)
                    error = WSAGetLastError();
                else if (error == 0)
                    error = WSAECONNREFUSED;
            } else
                error = 0;
        }
    }
    // Success, failure and timeout all pass here. The outcome waits in `error` because this call
    // may change the thread's last error. A timeout leaves the socket open.
    u_long blocking = 0;
    ::ioctlsocket(handle(s), FIONBIO, &blocking);
    if (error != 0) {
        WSASetLastError(error);
        return -1;
    }
    return 0;
}

int send_within(Socket s, const char* data, int length, int milliseconds)
{
    const DWORD start = GetTickCount();
    for (;;) {
        // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives 32
        // ms.
        const DWORD spent = GetTickCount() - start;
        // Once the time is spent, select() gets 0 and only polls, so a limit of 0 still sends if
        // there is room at once.
        const int left = spent >= static_cast<DWORD>(milliseconds)
                             ? 0
                             : milliseconds - static_cast<int>(spent);
        const int ready = select_one(s, Readiness::Writable, left);
        if (ready == SOCKET_ERROR)
            return -1;
        if (ready == 0) {
            WSASetLastError(WSAETIMEDOUT);
            return -1;
        }
        // Non-blocking for this one send, so that it takes what fits and returns.
        u_long non_blocking = 1;
        if (::ioctlsocket(handle(s), FIONBIO, &non_blocking) != 0)
            return -1;
        const int sent = ::send(handle(s), data, length, 0);
        // Read before the mode is restored, which could overwrite the code.
        const int error = sent == SOCKET_ERROR ? WSAGetLastError() : 0;
        u_long blocking = 0;
        ::ioctlsocket(handle(s), FIONBIO, &blocking);
        // The count may be less than `length`; sending the rest is up to the caller.
        if (sent != SOCKET_ERROR)
            return sent;
        // WSAEWOULDBLOCK means that the room select() reported is gone, so the loop waits again
        // with the time left.
        if (error != WSAEWOULDBLOCK) {
            WSASetLastError(error);
            return -1;
        }
    }
}

int wait_readable(Socket s, int milliseconds)
{
    const int ready = select_one(s, Readiness::Readable, milliseconds);
    if (ready == SOCKET_ERROR)
        return -1;
    // A peer's close also counts as readable; recv() then returns 0.
    return ready > 0 ? 1 : 0;
}

int local_port(Socket s)
{
    sockaddr_in sa{};
    int len = sizeof sa;
    if (::getsockname(handle(s), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return -1;
    // The port is stored in network order: bytes 0x1F 0x90 give 8080. After a bind to port 0 this
    // is the port the system chose.
    return ntohs(sa.sin_port);
}

std::uint32_t parse_ipv4(const char* text)
{
    // The result is in network order; malformed text gives INADDR_NONE, the same value as
    // 255.255.255.255.
    return ::inet_addr(text);
}

std::uint16_t network_order16(std::uint16_t value)
{
    return ::htons(value);
}

std::optional<HostEntry> resolve_host(const char* name)
{
    const hostent* h = ::gethostbyname(name);
    if (!h)
        return std::nullopt;
    // Winsock owns the hostent and reuses it for the thread's next lookup, so it is read straight
    // away.
    return host_entry(h->h_name, h->h_aliases, h->h_addrtype, h->h_length, h->h_addr_list);
}

}  // namespace platform::sockets
