// A terminal that vanishes without a word (unplugged, powered off: no FIN, no reset): the
// real rtserver in a network namespace of its own, the terminal in another, the two joined
// by a veth pair whose terminal end is taken down after the setup. With
// RTSERVER_TERMINAL_TIMEOUT=3 the server ends with exit code 1 within about 3 s of the
// terminal's last word; while the link is up, a terminal that says nothing is not ended.
// Needs root and iproute2's `ip netns` (skipped, 77, without them).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/child_process.h"
#include "rtserver/client/server_under_test.h"
#include "support/loopback.h"
#include "support/time_limits.h"
#include "vanishing_terminal.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTimeoutSeconds = 3;
// The addresses of the two ends (TEST-NET-1: never routed; they exist only inside the
// test's own namespaces).
constexpr const char* kServerAddress = "192.0.2.1";
constexpr const char* kTerminalAddress = "192.0.2.2";

bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Two network namespaces, the server's and the terminal's, joined by a veth pair; all
// removed when this ends.
class NamespacePair {
public:
    NamespacePair()
        : server("rt-vanish-s-" + std::to_string(::getpid())),
          terminal("rt-vanish-t-" + std::to_string(::getpid())),
          server_link("rtvs" + std::to_string(::getpid())),
          terminal_link("rtvt" + std::to_string(::getpid()))
    {
        m_made = run("ip netns add " + server) && run("ip netns add " + terminal) &&
                 run("ip link add " + server_link + " type veth peer name " + terminal_link) &&
                 run("ip link set " + server_link + " netns " + server) &&
                 run("ip link set " + terminal_link + " netns " + terminal) &&
                 run("ip -n " + server + " addr add " + kServerAddress + "/24 dev " + server_link) &&
                 run("ip -n " + terminal + " addr add " + kTerminalAddress + "/24 dev " +
                     terminal_link) &&
                 run("ip -n " + server + " link set " + server_link + " up") &&
                 run("ip -n " + terminal + " link set " + terminal_link + " up");
    }
    ~NamespacePair()
    {
        // The veth pair goes with the namespaces.
        run("ip netns del " + server);
        run("ip netns del " + terminal);
    }
    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;

    bool made() const { return m_made; }
    bool take_terminal_link_down() const
    {
        return run("ip -n " + terminal + " link set " + terminal_link + " down");
    }

    const std::string server, terminal, server_link, terminal_link;

private:
    bool m_made = false;
};

// A TCP connection to the server made inside the terminal's namespace (a thread joins it for
// the socket's creation: the socket stays there), retried while the server starts; -1 when
// none came in time.
int connect_from(const std::string& name_space, int port, std::chrono::milliseconds timeout)
{
    int connected = -1;
    std::thread joiner([&] {
        const int ns = ::open(("/run/netns/" + name_space).c_str(), O_RDONLY | O_CLOEXEC);
        if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0)
            return;
        ::close(ns);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, kServerAddress, &address.sin_addr);
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                connected = s;
                return;
            }
            ::close(s);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    joiner.join();
    return connected;
}

class VanishedTerminal : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (::geteuid() != 0 || !run("ip -V")) {
            std::printf("skipped: network namespaces need root and iproute2's ip\n");
            std::fflush(stdout);
            std::_Exit(77);
        }
    }
};

TEST_F(VanishedTerminal, TheServerEndsWithExitCode1WithinTheTimeOutOnceTheLinkIsGone)
{
    loopback::Watchdog watchdog(std::chrono::seconds(90));
    NamespacePair network;
    if (!network.made()) {
        std::printf("skipped: network namespaces cannot be made here\n");
        std::fflush(stdout);
        std::_Exit(77);
    }
    const fs::path folder = fs::temp_directory_path() / ("rt-vanish-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const rt::client::PortClaim port = rt::client::claim_loopback_port();

    ::setenv("RTSERVER_TERMINAL_TIMEOUT", std::to_string(kTimeoutSeconds).c_str(), 1);
    std::string error;
    std::optional<platform::child_process::Child> server = platform::child_process::start(
        {"ip", "netns", "exec", network.server, RT_SERVER_BINARY, std::to_string(port.port())},
        folder.string(), (folder / "stdout.txt").string(), (folder / "stderr.txt").string(),
        error);
    ::unsetenv("RTSERVER_TERMINAL_TIMEOUT");
    ASSERT_TRUE(server) << error;

    const int terminal = connect_from(network.terminal, port.port(),
                                      std::chrono::seconds(10) * test::timeout_scale());
    ASSERT_GE(terminal, 0) << "no connection to the server";
    ASSERT_TRUE(vanishing::read_setup(terminal));

    // Alive and silent: the terminal's system answers the probes, and the session stays.
    std::this_thread::sleep_for(std::chrono::seconds(kTimeoutSeconds + 2));
    EXPECT_FALSE(platform::child_process::exit_code(*server))
        << "a terminal that is there but says nothing was cut off";

    ASSERT_TRUE(network.take_terminal_link_down());
    const auto gone = Clock::now();
    std::optional<int> code;
    while (!(code = platform::child_process::exit_code(*server)) &&
           Clock::now() - gone < std::chrono::seconds(kTimeoutSeconds + 20))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double seconds = std::chrono::duration<double>(Clock::now() - gone).count();
    std::printf("the server ended %.2f s after the link went down\n", seconds);
    if (!code)
        platform::child_process::kill(*server);
    ::close(terminal);

    ASSERT_TRUE(code) << "the server outlived its terminal";
    EXPECT_EQ(*code, 1);
    // Within the bound, plus one probe interval and the time to end.
    EXPECT_LE(seconds, kTimeoutSeconds + 2.0);
    const std::string errors = vanishing::read_file(folder / "stderr.txt");
    EXPECT_NE(errors.find("Connection failure:      10060"), std::string::npos)
        << "the receive ended by the time-out\n" << errors;
    EXPECT_NE(errors.find("rtserver: session ended: receive failed"), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(folder / "klaidos.log")) << vanishing::read_file(folder / "klaidos.log");
    if (!HasFailure())
        fs::remove_all(folder);
}

}  // namespace
