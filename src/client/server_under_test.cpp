#include "rtserver/client/server_under_test.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <random>
#include <thread>

#include "client/harness_sockets.h"
#include "platform/sockets.h"
#include "rtserver/runtime/program.h"
#include "transport/peer_address.h"

extern char** environ;

namespace rt::client {

namespace {

constexpr int kLowestPort = 20000;
constexpr int kHighestPort = 32000;  // below the ephemeral range, see tools/NOTES
constexpr int kPortAttempts = 200;
// How often a teardown tries to wake an in-process server.
constexpr std::chrono::milliseconds kReleaseStep{50};

class ServerProcess final : public ServerUnderTest {
public:
    ServerProcess(PortClaim port, pid_t pid) : ServerUnderTest(std::move(port)), m_pid(pid) {}
    ~ServerProcess() override { stop(); }

    int wait_for_exit(std::chrono::milliseconds timeout) override
    {
        if (m_exit_code)
            return *m_exit_code;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int status = 0;
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return *m_exit_code;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                stop();
                throw HarnessError("the server did not end within " +
                                   std::to_string(timeout.count()) + " ms");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    void stop()
    {
        if (m_exit_code)
            return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_exit_code = 128 + SIGKILL;
    }

    pid_t m_pid;
    std::optional<int> m_exit_code;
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
    const s::Socket probe = s::open(2, 1, 6);
    if (probe == s::kNoSocket)
        return false;
    const std::string address = address_record(Value(port), Value(0));
    const bool free = s::bind(probe, address, static_cast<int>(address.size())) == 0;
    s::close(probe);
    return free;
}

// The lock of `port` among the test programs, or -1 when another holds it.
int lock_port(int port)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "rtterminal-ports";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string path = (folder / std::to_string(port)).string();
    const int lock = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (lock < 0)
        throw HarnessError("cannot open the port lock " + path);
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        return -1;
    }
    return lock;
}

}  // namespace

PortClaim::~PortClaim()
{
    if (m_lock >= 0)
        ::close(m_lock);
}

std::optional<PortClaim> try_claim_loopback_port(int port)
{
    const int lock = lock_port(port);
    if (lock < 0)
        return std::nullopt;
    PortClaim claim(port, lock);
    if (!port_is_free(port))
        return std::nullopt;
    return claim;
}

PortClaim claim_loopback_port()
{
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

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string dir = working_directory.empty() ? std::string(".") : working_directory;
    const std::string out = dir + "/stdout.txt";
    const std::string err = dir + "/stderr.txt";
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!working_directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());

    std::vector<char*> argv;
    for (std::string& a : command)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        throw HarnessError("cannot start " + command[0] + ": error " + std::to_string(failed));
    return std::unique_ptr<ServerUnderTest>(new ServerProcess(std::move(port), pid));
}

std::unique_ptr<ServerUnderTest> ServerUnderTest::run_in_process(std::function<int(int)> entry)
{
    return std::unique_ptr<ServerUnderTest>(new InProcessServer(claim_loopback_port(), std::move(entry)));
}

}  // namespace rt::client
