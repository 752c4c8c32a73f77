#include "platform/sockets.h"

#include <cstring>

#include <winsock2.h>
#include <ws2tcpip.h>

namespace platform::sockets {

namespace {
SOCKET handle(Socket s)
{
    return static_cast<SOCKET>(static_cast<std::uint32_t>(s));
}

bool to_sockaddr(const std::string& record, int length, sockaddr_in& out)
{
    if (length < static_cast<int>(sizeof out) || record.size() < sizeof out)
        return false;
    std::memcpy(&out, record.data(), sizeof out);
    return true;
}
}  // namespace

int startup(std::uint16_t version, std::string& description)
{
    WSADATA data{};
    const int result = WSAStartup(version, &data);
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
    if (!to_sockaddr(address, length, sa)) {
        WSASetLastError(WSAEFAULT);
        return -1;
    }
    return ::bind(handle(s), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
}

int connect(Socket s, const std::string& address, int length)
{
    sockaddr_in sa{};
    if (!to_sockaddr(address, length, sa)) {
        WSASetLastError(WSAEFAULT);
        return -1;
    }
    return ::connect(handle(s), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
}

int listen(Socket s, int backlog)
{
    return ::listen(handle(s), backlog);
}

Socket accept(Socket s, std::string& peer)
{
    sockaddr_in sa{};
    int len = sizeof sa;
    const SOCKET result = ::accept(handle(s), reinterpret_cast<sockaddr*>(&sa), &len);
    if (result == INVALID_SOCKET)
        return kNoSocket;
    peer.assign(reinterpret_cast<const char*>(&sa),
                static_cast<std::size_t>(len < 0 ? 0 : (len > 16 ? 16 : len)));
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

int set_receive_timeout(Socket s, int milliseconds)
{
    const DWORD ms = static_cast<DWORD>(milliseconds);
    return ::setsockopt(handle(s), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms),
                        sizeof ms);
}

int local_port(Socket s)
{
    sockaddr_in sa{};
    int len = sizeof sa;
    if (::getsockname(handle(s), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return -1;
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
    const hostent* h = ::gethostbyname(name);
    if (!h)
        return std::nullopt;
    HostEntry entry;
    entry.name = h->h_name ? h->h_name : "";
    for (char** a = h->h_aliases; a && *a; ++a)
        entry.aliases.emplace_back(*a);
    entry.address_type = h->h_addrtype;
    entry.address_length = h->h_length;
    for (char** a = h->h_addr_list; a && *a; ++a)
        entry.addresses.emplace_back(*a, static_cast<std::size_t>(h->h_length));
    return entry;
}

}  // namespace platform::sockets
