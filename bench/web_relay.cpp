#include "web_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <stdexcept>

namespace bench {

namespace {

constexpr int kEventsPerWait = 64;
constexpr std::size_t kChunk = 64 * 1024;

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

void no_delay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool send_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The relay's whole life: accept, connect to the target, pass bytes both ways with one
// read and one blocking send each time, as any plain proxy would; a connection that ends
// ends its pair.
[[noreturn]] void relay(int listener, int target_port)
{
    const int events = ::epoll_create1(0);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listener;
    ::epoll_ctl(events, EPOLL_CTL_ADD, listener, &event);
    std::map<int, int> peer;
    char chunk[kChunk];
    for (;;) {
        epoll_event ready[kEventsPerWait];
        const int n = ::epoll_wait(events, ready, kEventsPerWait, -1);
        for (int i = 0; i < n; ++i) {
            const int fd = ready[i].data.fd;
            if (fd == listener) {
                const int client = ::accept(listener, nullptr, nullptr);
                if (client < 0)
                    continue;
                const int server = ::socket(AF_INET, SOCK_STREAM, 0);
                const sockaddr_in target = loopback(target_port);
                if (server < 0 ||
                    ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
                    ::close(client);
                    if (server >= 0)
                        ::close(server);
                    continue;
                }
                no_delay(client);
                no_delay(server);
                peer[client] = server;
                peer[server] = client;
                for (const int end : {client, server}) {
                    event.data.fd = end;
                    ::epoll_ctl(events, EPOLL_CTL_ADD, end, &event);
                }
                continue;
            }
            const auto found = peer.find(fd);
            if (found == peer.end())
                continue;
            const int other = found->second;
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got > 0 && send_all(other, chunk, static_cast<std::size_t>(got)))
                continue;
            ::close(fd);
            ::close(other);
            peer.erase(fd);
            peer.erase(other);
        }
    }
}

}  // namespace

TcpRelay::TcpRelay(int target_port, std::optional<int> cpu)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in any_port = loopback(0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&any_port), sizeof any_port) != 0 ||
        ::listen(listener, SOMAXCONN) != 0)
        throw std::runtime_error("relay: cannot listen");
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &size);
    m_port = ntohs(bound.sin_port);
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid < 0) {
        ::close(listener);
        throw std::runtime_error("relay: fork failed");
    }
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the benchmark
        if (::getppid() != parent)
            ::_exit(0);
        if (cpu) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(*cpu, &one);
            ::sched_setaffinity(0, sizeof one, &one);
        }
        relay(listener, target_port);
    }
    ::close(listener);
}

TcpRelay::~TcpRelay()
{
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

}  // namespace bench
