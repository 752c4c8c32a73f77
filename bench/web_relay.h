#pragma once
// The control of the gateway's round trip: a process that does nothing but pass bytes. It
// listens on a free loopback port and relays each connection to a target port byte for
// byte, so that the client library through it pays for the same two extra hops as a page
// through the gateway, without any of the gateway's work.

#include <sys/types.h>

#include <optional>

namespace bench {

class TcpRelay {
public:
    // Forks the relay (call before this process starts any thread), on `cpu` when given.
    TcpRelay(int target_port, std::optional<int> cpu);
    // Kills it.
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }

private:
    int m_port = 0;
    pid_t m_pid = -1;
};

}  // namespace bench
