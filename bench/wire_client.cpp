#include "wire_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "rtserver/transport/frame.h"

namespace bench {

WireClient::WireClient(int port, std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (;;) {
        // Each attempt gets a fresh socket, since one whose connect failed cannot portably be used
        // again.
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_socket < 0)
            throw std::runtime_error("client: no socket");
        if (::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
        ::close(m_socket);
        m_socket = -1;
        // Tested after the attempt, so even a patience of zero tries once.
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("client: nothing listens on port " + std::to_string(port));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const int on = 1;
    ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

WireClient::~WireClient()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

void WireClient::send(std::string_view frame)
{
    while (!frame.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would by
        // default end the process.
        const ssize_t n = ::send(m_socket, frame.data(), frame.size(), MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("client: send failed");
        frame.remove_prefix(static_cast<std::size_t>(n));
    }
}

void WireClient::receive_exactly(char* buffer, std::size_t count)
{
    while (count > 0) {
        const ssize_t n = ::recv(m_socket, buffer, count, 0);
        // 0 means the peer ended the stream, a negative result an error; both end here.
        if (n <= 0)
            throw std::runtime_error("client: the server closed the connection");
        buffer += n;
        count -= static_cast<std::size_t>(n);
    }
}

void WireClient::receive(std::string& body)
{
    char length_field[4];
    receive_exactly(length_field, sizeof length_field);
    body.resize(rt::frame::read_le32(std::string_view(length_field, sizeof length_field)));
    receive_exactly(body.data(), body.size());
}

void WireClient::close_sending()
{
    ::shutdown(m_socket, SHUT_WR);
}

}  // namespace bench
