#pragma once
// systemd-socket-activate in front of a program, as a socket unit with Accept=yes would
// be: it listens on a loopback port and starts the program for each connection it accepts,
// the connection on descriptor 3. The benchmark finds the programs it started among its
// children in /proc.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bench {

class SocketActivator {
public:
    // Starts `systemd-socket-activate -l 127.0.0.1:PORT --accept PROGRAM ARGS...` on a
    // free port below the ephemeral range, in the folder `work`, its output (and the
    // programs') in work/NAME.log. With `cpu` it and every program it starts run on that
    // processor alone, else on every processor this process may use. std::runtime_error
    // when it does not listen within a few seconds.
    SocketActivator(const std::string& name, std::vector<std::string> program,
                    const std::filesystem::path& work, std::optional<int> cpu = std::nullopt);
    // Kills the programs it started that still run, then stops it: a benchmark that ends
    // early leaves nothing behind.
    ~SocketActivator();
    SocketActivator(const SocketActivator&) = delete;
    SocketActivator& operator=(const SocketActivator&) = delete;

    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }
    const std::string& name() const { return m_name; }

    // The programs it started that still run (ended ones not yet reaped left out).
    std::vector<pid_t> programs() const;
    // Until none runs; std::runtime_error saying how many are left after `patience`.
    void wait_for_no_programs(std::chrono::milliseconds patience) const;

private:
    bool start_on(int port, const std::vector<std::string>& program,
                  const std::filesystem::path& work, std::optional<int> cpu);
    void stop();

    std::string m_name;
    std::filesystem::path m_log;
    int m_port = 0;
    pid_t m_pid = -1;
};

}  // namespace bench
