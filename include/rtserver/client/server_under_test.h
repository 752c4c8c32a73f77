#pragma once
// A server for a test to drive: the application's program started as a process, or its
// entry run inside the test's own process on a thread of its own. Either listens on a free
// loopback port below the ephemeral range, which port() tells.
//
//     auto server = ServerUnderTest::start_process({"build/native/bin/rtserver"});
//     TestTerminal terminal(server->port());
//     ...
//     EXPECT_EQ(server->wait_for_exit(), 0);
//
// The port is claimed among the test programs running side by side on this machine, so
// that two of them never start servers on one port; the claim lasts as long as the server.
//
// In process, the entry is given the port and returns the exit code:
//
//     auto server = ServerUnderTest::run_in_process([](int port) {
//         const std::vector<std::string> arguments{std::to_string(port)};
//         return rt::MAIN(arguments, [] { my_app::setup_frame(); });
//     });

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace rt::client {

// A wait of the harness that timed out, or a server or terminal that failed it.
struct HarnessError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr std::chrono::milliseconds kHarnessTimeout{15000};

// A port from 20000 to 32000 that nothing listened on when it was claimed, and that no other
// test program (C++ or Python) will claim while this lives: a lock on a file of its own in
// the folder "rtterminal-ports" of the temporary folder.
class PortClaim {
public:
    PortClaim(int port, int lock) : m_port(port), m_lock(lock) {}
    PortClaim(PortClaim&& other) noexcept : m_port(other.m_port), m_lock(other.m_lock) { other.m_lock = -1; }
    PortClaim& operator=(PortClaim&&) = delete;
    ~PortClaim();

    int port() const { return m_port; }

private:
    int m_port;
    int m_lock;
};

// `port` when no test program holds it and nothing listens on it, else nothing.
std::optional<PortClaim> try_claim_loopback_port(int port);
// Some port from 20000 to 32000; HarnessError when none could be claimed.
PortClaim claim_loopback_port();

class ServerUnderTest {
public:
    virtual ~ServerUnderTest() = default;

    // Runs `command` (program, then its first arguments) with the port appended as the last
    // argument, in `working_directory` (the current one when empty), standard output and
    // error going to the files "stdout.txt" and "stderr.txt" there.
    static std::unique_ptr<ServerUnderTest> start_process(std::vector<std::string> command,
                                                          std::string working_directory = {});
    // Runs the entry on a thread of this process.
    static std::unique_ptr<ServerUnderTest> run_in_process(std::function<int(int port)> entry);

    int port() const { return m_port.port(); }
    // The exit code. A server that has not ended in time is stopped and HarnessError thrown.
    virtual int wait_for_exit(std::chrono::milliseconds timeout = kHarnessTimeout) = 0;

protected:
    explicit ServerUnderTest(PortClaim port) : m_port(std::move(port)) {}

private:
    PortClaim m_port;
};

}  // namespace rt::client
