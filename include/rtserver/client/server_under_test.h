#pragma once
/// @file
/// A server for a test to drive: the application's program started as a process, or its
/// whole program run inside the test's own process on a thread of its own. Either listens
/// on a free loopback port below the ephemeral range, which port() tells.
///
/// @code
/// auto server = ServerUnderTest::start_process({"build/native/bin/rtserver"});
/// TestTerminal terminal(server->port());
/// ...
/// EXPECT_EQ(server->wait_for_exit(), 0);
/// @endcode
///
/// In process, the entry is given the port and returns the exit code; run it through
/// rt::run_server_in_process (rtserver/session/server_program.h), which runs the same
/// start-up as the application's own process, so that a final error comes back with its
/// report:
///
/// @code
/// auto server = ServerUnderTest::run_in_process(
///     [](int port) { return rt::run_server_in_process(port, my_app::setup_frame); });
/// @endcode
///
/// What a test can rely on:
/// - wait_for_exit() ends within its time-out. It returns the exit code, or throws
///   HarnessError: the server did not end in time (a process is then killed), or an
///   in-process entry threw (the text holds the exception's text: a final error's report
///   from rt::run_server_in_process).
/// - Teardown ends whenever the test ends, in either order of destruction of the server and
///   its TestTerminal, and also before any terminal connected: a process is killed; an
///   in-process server's terminals are cut off (they see a lost session) and an accept()
///   that no terminal reached is woken. Should an in-process entry still not return within
///   kHarnessTimeout (a callback that never returns), the test program ends with a message
///   that says so, since its thread cannot be stopped.
/// - One in-process server at a time: the session and the error handling are the
///   process's own.
/// - The port is claimed among the test programs running side by side on this machine, so
///   that two of them never start servers on one port; the claim lasts as long as the
///   server.
/// - The same works on Windows (MinGW builds, also under Wine).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace rt::client {

/// A wait of the harness that timed out, or a server or terminal that failed it; what()
/// says which and why.
struct HarnessError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// The watchdog of every wait of the harness unless a test gives its own.
inline constexpr std::chrono::milliseconds kHarnessTimeout{15000};

/// A port from 20000 to 32000 that nothing listened on when it was claimed, and that no
/// other test program (C++ or Python) will claim while this lives: a lock on a file of its
/// own in the folder "rtterminal-ports" of the temporary folder.
class PortClaim {
public:
    /// Takes over the port and its file lock (platform::file_lock).
    PortClaim(int port, std::intptr_t lock) : m_port(port), m_lock(lock) {}
    /// Moves the claim; the moved-from one lets go of nothing.
    PortClaim(PortClaim&& other) noexcept : m_port(other.m_port), m_lock(other.m_lock) { other.m_lock = -1; }
    PortClaim& operator=(PortClaim&&) = delete;
    /// Lets go of the port.
    ~PortClaim();

    /// The claimed port.
    int port() const { return m_port; }

private:
    int m_port;
    std::intptr_t m_lock;
};

/// `port` when no test program holds it and nothing listens on it, else nothing.
std::optional<PortClaim> try_claim_loopback_port(int port);
/// Some port from 20000 to 32000; HarnessError when none could be claimed.
PortClaim claim_loopback_port();

/// The server that a test drives (see the file's description).
class ServerUnderTest {
public:
    /// Stops the server unless it has ended (see the file's description).
    virtual ~ServerUnderTest() = default;

    /// Runs `command` (program, then its first arguments) with the port appended as the
    /// last argument, in `working_directory` (the current one when empty), standard output
    /// and error going to the files "stdout.txt" and "stderr.txt" there.
    static std::unique_ptr<ServerUnderTest> start_process(std::vector<std::string> command,
                                                          std::string working_directory = {});
    /// Runs the entry on a thread of this process with the claimed port.
    static std::unique_ptr<ServerUnderTest> run_in_process(std::function<int(int port)> entry);

    /// The port the server listens on.
    int port() const { return m_port.port(); }
    /// The exit code. A server that has not ended in time is stopped and HarnessError
    /// thrown; so is an in-process entry that threw, with the exception's text.
    virtual int wait_for_exit(std::chrono::milliseconds timeout = kHarnessTimeout) = 0;

protected:
    /// For the kinds of server: holds the port's claim.
    explicit ServerUnderTest(PortClaim port) : m_port(std::move(port)) {}

private:
    PortClaim m_port;
};

}  // namespace rt::client
