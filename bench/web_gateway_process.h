#pragma once
// rtweb as the benchmark runs it: a child process listening on a free loopback port, its
// notes in a log file, on a processor of its own when one is given, with the limit of open
// files it is given.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bench {

class GatewayProcess {
public:
    // Starts the command (a program found on PATH, then its arguments) with "--listen
    // 127.0.0.1:0" after them, and reads the port from rtweb's first note; std::runtime_error
    // when it does not listen within a few seconds.
    // `open_files` is its soft limit, and its hard one too with `hard_too` (a gateway that
    // cannot raise its own).
    GatewayProcess(std::vector<std::string> command, const std::filesystem::path& work, std::optional<int> cpu,
                   long open_files, bool hard_too);
    // Stops it (SIGTERM to rtweb, then SIGKILL to its process group after a few seconds or
    // once the child has ended: nothing a launcher started is left).
    ~GatewayProcess();
    GatewayProcess(const GatewayProcess&) = delete;
    GatewayProcess& operator=(const GatewayProcess&) = delete;

    // rtweb's process: the child, or the one its launcher started.
    pid_t pid() const { return m_gateway_pid; }
    int port() const { return m_port; }
    // Stops it and returns its exit code (-1 when a signal ended it).
    int stop();

private:
    // Until rtweb's first note names its port; std::runtime_error when it ends or is silent.
    void wait_until_listening(const std::string& program);

    std::filesystem::path m_log;
    pid_t m_pid = -1;  // the child, leader of its process group
    pid_t m_gateway_pid = -1;
    int m_port = 0;
    int m_exit_code = -1;
};

}  // namespace bench
