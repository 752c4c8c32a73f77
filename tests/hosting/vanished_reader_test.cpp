// A terminal that is there but has stopped reading while the server has more to send than
// the connection holds: its window stays shut, the server's send cannot finish, and with
// RTSERVER_TERMINAL_TIMEOUT=3 the server ends with exit code 1 about 3 s later instead of
// waiting for ever. The real rtserver on loopback; the terminal is a socket with a small
// receive buffer that sends clicks and reads nothing once the setup is done.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/child_process.h"
#include "rtserver/client/server_under_test.h"
#include "rtserver/transport/frame.h"
#include "support/loopback.h"
#include "support/time_limits.h"
#include "vanishing_terminal.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTimeoutSeconds = 3;
// Small enough that the server's replies fill it after a few hundred clicks.
constexpr int kTerminalReceiveBuffer = 4096;

int connect_with_small_window(int port, std::chrono::milliseconds timeout)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Before connecting: the window offered is taken from it.
        ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &kTerminalReceiveBuffer, sizeof kTerminalReceiveBuffer);
        if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return s;
        ::close(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// Sends clicks on the frame (TID 1) without reading until the server takes no more: its own
// send is stuck on the shut window, so it reads nothing either. The clicks sent; 0 when the
// server went on taking them for the whole time.
long click_until_stuck(int fd, std::chrono::milliseconds timeout)
{
    const std::string click = rt::frame::encode(1u << 2, rt::array("event:lclick", 1));
    const auto deadline = Clock::now() + timeout;
    long clicks = 0;
    std::size_t sent_of_click = 0;
    auto last_progress = Clock::now();
    while (Clock::now() < deadline) {
        const ssize_t n = ::send(fd, click.data() + sent_of_click, click.size() - sent_of_click,
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            last_progress = Clock::now();
            sent_of_click += static_cast<std::size_t>(n);
            if (sent_of_click == click.size()) {
                sent_of_click = 0;
                ++clicks;
            }
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return 0;
        if (Clock::now() - last_progress > std::chrono::milliseconds(500))
            return clicks;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

TEST(VanishedReader, TheServerEndsWithExitCode1WhenTheTerminalKeepsItsWindowShut)
{
    loopback::Watchdog watchdog(std::chrono::seconds(90));
    const fs::path folder = fs::temp_directory_path() / ("rt-shut-window-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const rt::client::PortClaim port = rt::client::claim_loopback_port();
    ::setenv("RTSERVER_TERMINAL_TIMEOUT", std::to_string(kTimeoutSeconds).c_str(), 1);
    std::string error;
    std::optional<platform::child_process::Child> server = platform::child_process::start(
        {RT_SERVER_BINARY, std::to_string(port.port())}, folder.string(),
        (folder / "stdout.txt").string(), (folder / "stderr.txt").string(), error);
    ::unsetenv("RTSERVER_TERMINAL_TIMEOUT");
    ASSERT_TRUE(server) << error;

    const int terminal = connect_with_small_window(port.port(), std::chrono::seconds(10) * test::timeout_scale());
    ASSERT_GE(terminal, 0);
    ASSERT_TRUE(vanishing::read_setup(terminal));
    const long clicks = click_until_stuck(terminal, std::chrono::seconds(20));
    const auto stuck = Clock::now();
    EXPECT_GT(clicks, 0) << "the server never stopped taking clicks";

    std::optional<int> code;
    while (!(code = platform::child_process::exit_code(*server)) &&
           Clock::now() - stuck < std::chrono::seconds(kTimeoutSeconds + 20))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double seconds = std::chrono::duration<double>(Clock::now() - stuck).count();
    std::printf("%ld clicks until the server stopped reading; it ended %.2f s later\n", clicks,
                seconds);
    if (!code)
        platform::child_process::kill(*server);
    ::close(terminal);

    ASSERT_TRUE(code) << "the server waited for ever on a terminal that does not read";
    EXPECT_EQ(*code, 1);
    EXPECT_LE(seconds, kTimeoutSeconds + 3.0);
    const std::string errors = vanishing::read_file(folder / "stderr.txt");
    EXPECT_NE(errors.find("Connection failure:      10060"), std::string::npos)
        << "the send ended by the time-out\n" << errors.substr(0, 2000);
    EXPECT_FALSE(fs::exists(folder / "klaidos.log")) << vanishing::read_file(folder / "klaidos.log");
    if (!HasFailure())
        fs::remove_all(folder);
}

}  // namespace
