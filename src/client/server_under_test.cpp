#include "rtserver/client/server_under_test.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <random>
#include <thread>

#include "client/harness_sockets.h"
#include "platform/child_process.h"
#include "platform/file_lock.h"
#include "platform/sockets.h"
#include "rtserver/runtime/program.h"
#include "transport/peer_address.h"

namespace rt::client {

namespace {

constexpr int kLowestPort = 20000;
// NOTE: below Linux's ephemeral range (32768-60999): a connect retried to a port in it can
// connect to itself before the server listens.
constexpr int kHighestPort = 32000;
constexpr int kPortAttempts = 200;
// How often a teardown tries to wake an in-process server.
constexpr std::chrono::milliseconds kReleaseStep{50};

class ServerProcess final : public ServerUnderTest {
public:
    ServerProcess(PortClaim port, platform::child_process::Child child)
        : ServerUnderTest(std::move(port)), m_child(child)
    {
    }
    ~ServerProcess() override { platform::child_process::kill(m_child); }

    int wait_for_exit(std::chrono::milliseconds timeout) override
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (const std::optional<int> code = platform::child_process::exit_code(m_child))
                return *code;
            if (std::chrono::steady_clock::now() > deadline) {
                platform::child_process::kill(m_child);
                throw HarnessError("the server did not end within " +
                                   std::to_string(timeout.count()) + " ms");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    platform::child_process::Child m_child;
};

class InProcessServer final : public ServerUnderTest {
public:
    InProcessServer(PortClaim port, std::function<int(int)> entry) : ServerUnderTest(std::move(port))
    {
        std::packaged_task<int(int)> task(std::move(entry));
        m_result = task.get_future();
        m_thread = std::thread(std::move(task), this->port());
    }
    ~InProcessServer() override
    {
        if (!m_thread.joinable())
            return;
        if (!release(kHarnessTimeout)) {
            // NOTE: a destructor cannot throw, and a thread left running would go on using
            // the process's session: the test program ends here, saying why.
            std::fprintf(stderr,
                         "HarnessError: the in-process server on port %d did not end within %lld ms "
                         "of its teardown (a callback that never returns?); the test program ends\n",
                         port(), static_cast<long long>(kHarnessTimeout.count()));
            std::fflush(stderr);
            std::abort();
        }
        m_thread.join();
    }

    int wait_for_exit(std::chrono::milliseconds timeout) override
    {
        if (!m_outcome) {
            if (m_result.wait_for(timeout) != std::future_status::ready)
                throw HarnessError("the server entry did not return within " +
                                   std::to_string(timeout.count()) + " ms");
            m_thread.join();
            m_outcome = outcome(m_result);
        }
        if (!m_outcome->failure.empty())
            throw HarnessError(m_outcome->failure);
        return m_outcome->exit_code;
    }

private:
    struct Outcome {
        int exit_code = 0;
        std::string failure;  // empty when the entry returned
    };

    static Outcome outcome(std::future<int>& result)
    {
        try {
            return {result.get(), {}};
        } catch (const HarnessError& e) {
            return {0, e.what()};
        } catch (const std::exception& e) {
            return {0, std::string("the in-process server failed: ") + e.what()};
        } catch (const ProgramEnd& end) {
            return {0, "the in-process server's program ended by a final error (exit code " +
                           std::to_string(end.exit_code) +
                           ") with no report: start it through rt::run_server_in_process, whose "
                           "start-up installs the error handler that writes one"};
        } catch (...) {
            return {0, "the in-process server ended by an exception that is no std::exception"};
        }
    }

    // Ends the entry from outside: cuts its terminals off, and wakes an accept() that no
    // terminal reached with a connection that closes at once. True once the entry returned.
    bool release(std::chrono::milliseconds timeout)
    {
        if (m_outcome)
            return true;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            cut_terminal_connections(port());
            const platform::sockets::Socket wake = connect_loopback(port(), kReleaseStep);
            if (wake != platform::sockets::kNoSocket)
                platform::sockets::close(wake);
            m_result.wait_for(kReleaseStep);
        }
        return true;
    }

    std::future<int> m_result;
    std::thread m_thread;
    std::optional<Outcome> m_outcome;
};

bool port_is_free(int port)
{
    namespace s = platform::sockets;
    start_socket_library();
    const s::Socket probe = s::open(2, 1, 6);
    if (probe == s::kNoSocket)
        return false;
    const std::string address = address_record(Value(port), Value(0));
    const bool free = s::bind(probe, address, static_cast<int>(address.size())) == 0;
    s::close(probe);
    return free;
}

// The lock of `port` among the test programs; kHeldElsewhere when another holds it.
platform::file_lock::Lock lock_port(int port)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "rtterminal-ports";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string path = (folder / std::to_string(port)).string();
    const platform::file_lock::Lock lock = platform::file_lock::try_lock(path);
    if (lock == platform::file_lock::kCannotOpen)
        throw HarnessError("cannot open the port lock " + path);
    return lock;
}

}  // namespace

PortClaim::~PortClaim()
{
    if (m_lock >= 0)
        platform::file_lock::release(m_lock);
}

std::optional<PortClaim> try_claim_loopback_port(int port)
{
    const platform::file_lock::Lock lock = lock_port(port);
    if (lock < 0)
        return std::nullopt;
    PortClaim claim(port, lock);
    if (!port_is_free(port))
        return std::nullopt;
    return claim;
}

PortClaim claim_loopback_port()
{
    // Seeded once per process, so that test programs running side by side are unlikely to try the
    // same ports in the same order.
    static std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pick(kLowestPort, kHighestPort);
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        if (std::optional<PortClaim> claim = try_claim_loopback_port(pick(random)))
            return std::move(*claim);
    }
    throw HarnessError("no free loopback port");
}

std::unique_ptr<ServerUnderTest> ServerUnderTest::start_process(std::vector<std::string> command,
                                                                std::string working_directory)
{
    if (command.empty())
        throw HarnessError("no server program given");
    PortClaim port = claim_loopback_port();
    command.push_back(std::to_string(port.port()));
    const std::filesystem::path dir = working_directory.empty() ? std::filesystem::path(".")
                                                                : std::filesystem::path(working_directory);
    std::string error;
    const std::optional<platform::child_process::Child> child = platform::child_process::start(
        command, working_directory, (dir / "stdout.txt").string(), (dir / "stderr.txt").string(), error);
    if (!child)
        throw HarnessError("cannot start " + command[0] + ": " + error);
    return std::unique_ptr<ServerUnderTest>(new ServerProcess(std::move(port), *child));
}

std::unique_ptr<ServerUnderTest> ServerUnderTest::run_in_process(std::function<int(int)> entry)
{
    return std::unique_ptr<ServerUnderTest>(new InProcessServer(claim_loopback_port(), std::move(entry)));
}

}  // namespace rt::client
