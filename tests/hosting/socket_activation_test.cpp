// The real rtserver behind systemd's socket activation (systemd-socket-activate, which
// does what a socket unit does without systemd as the init process): one server process per
// connection, with the connection on fd 3 (--accept) or on standard input (--inetd), forty
// terminals at once; and a listening socket handed in, refused. Skipped (77) when
// systemd-socket-activate is not installed.
//
// Each server's pid and exit code come from the tool's own log on its standard error:
// "Spawned PROGRAM (...) as PID N." when it starts one, "Child N died with code C" once it
// has reaped it.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/child_process.h"
#include "rtserver/client/test_terminal.h"
#include "support/loopback.h"
#include "support/time_limits.h"

namespace {

namespace fs = std::filesystem;
using namespace rt::client;
using Clock = std::chrono::steady_clock;

const char kTitle[] = "Remote terminal demo application";
constexpr int kTerminals = 40;

std::optional<std::string> program_on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return std::nullopt;
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::chrono::milliseconds scaled(std::chrono::milliseconds limit)
{
    return limit * test::timeout_scale();
}

// A file of /proc/PID, empty when the process went away while it was read (reading
// then fails with ESRCH, which the file buffer throws as an error).
std::string read_process_file(const fs::path& path)
{
    try {
        return read_file(path);
    } catch (const std::ios_base::failure&) {
        return {};
    }
}

// The pids of the processes whose parent is `parent`.
std::vector<long> children_of(long parent)
{
    std::vector<long> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = read_process_file(entry.path() / "stat");
        // pid (comm) state ppid ...: comm may hold blanks, so read after its last ')'.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        long ppid = 0;
        if (rest >> state >> ppid && ppid == parent)
            found.push_back(std::stol(name));
    }
    return found;
}

bool process_exists(long pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// systemd-socket-activate listening on a claimed loopback port in front of rtserver, its log
// in the test's folder; killed when this ends.
class SocketActivator {
public:
    // `server`: what the activator starts, rtserver itself unless given.
    SocketActivator(const fs::path& folder, const std::vector<std::string>& options,
                    const std::vector<std::string>& server_arguments,
                    const std::vector<std::string>& server = {RT_SERVER_BINARY})
        : m_folder(folder), m_port(claim_loopback_port())
    {
        std::vector<std::string> command = {*program_on_path("systemd-socket-activate"), "-l",
                                            "127.0.0.1:" + std::to_string(m_port.port())};
        command.insert(command.end(), options.begin(), options.end());
        command.insert(command.end(), server.begin(), server.end());
        command.insert(command.end(), server_arguments.begin(), server_arguments.end());
        std::string error;
        auto child = platform::child_process::start(command, folder.string(),
                                                    (folder / "activator-out.txt").string(),
                                                    log_path().string(), error);
        if (!child)
            throw HarnessError("cannot start systemd-socket-activate: " + error);
        m_child = *child;
        wait_for_log("Listening on ", 1);
    }
    ~SocketActivator() { platform::child_process::kill(m_child); }
    SocketActivator(const SocketActivator&) = delete;
    SocketActivator& operator=(const SocketActivator&) = delete;

    int port() const { return m_port.port(); }
    long pid() const { return static_cast<long>(m_child.id); }
    std::string log() const { return read_file(log_path()); }
    platform::child_process::Child& process() { return m_child; }

    // Until the log has `count` lines holding `text`; HarnessError after the time-out.
    void wait_for_log(const std::string& text, int count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) const
    {
        const auto deadline = Clock::now() + scaled(timeout);
        while (occurrences(text) < count) {
            if (Clock::now() > deadline)
                throw HarnessError("the activator's log has not " + std::to_string(count) +
                                   " times \"" + text + "\":\n" + log());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The servers it started, by pid, with their exit codes once reaped.
    std::map<long, std::optional<int>> servers() const
    {
        static const std::regex spawned(R"(Spawned .* as PID (\d+)\.)");
        static const std::regex died(R"(Child (\d+) died with code (\d+))");
        std::map<long, std::optional<int>> found;
        const std::string text = log();
        for (std::sregex_iterator i(text.begin(), text.end(), spawned), end; i != end; ++i)
            found[std::stol((*i)[1])];
        for (std::sregex_iterator i(text.begin(), text.end(), died), end; i != end; ++i)
            found[std::stol((*i)[1])] = std::stoi((*i)[2]);
        return found;
    }

private:
    fs::path log_path() const { return m_folder / "activator-log.txt"; }
    int occurrences(const std::string& text) const
    {
        const std::string all = log();
        int n = 0;
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }

    fs::path m_folder;
    PortClaim m_port;  // held while the activator listens on it
    platform::child_process::Child m_child;
};

class SocketActivation : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!program_on_path("systemd-socket-activate")) {
            std::printf("skipped: systemd-socket-activate (Debian's systemd) is not installed\n");
            std::fflush(stdout);
            std::_Exit(77);
        }
    }
    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() /
                 ("rt-activation-" + std::to_string(::getpid()) + "-" + test->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        if (!HasFailure())
            fs::remove_all(folder);
    }

    fs::path folder;
};

// A whole demo session; every terminal holds its session open once it has its frame
// (`set_up`) until the test lets them all go on (`go`), so that the servers run side by side
// and can be counted while they all do.
void run_demo_session(int port, std::latch& start, std::latch& set_up, std::latch& go,
                      bool& arrived)
{
    start.arrive_and_wait();
    TestTerminal terminal(port);
    const TerminalObjectRef frame = terminal.wait_for_window(kTitle);
    std::vector<double> tids;
    for (const TerminalObjectRef& object : terminal.objects())
        tids.push_back(object->tid());
    EXPECT_EQ(frame->tid(), 1);
    EXPECT_EQ(tids, (std::vector<double>{1, 2})) << "the frame and its MDI client, from TID 1";
    arrived = true;
    set_up.count_down();
    go.wait();

    const EventReply click = terminal.click(frame);
    const MessageBoxRequest box = terminal.wait_for_message_box();
    EXPECT_EQ(box.text, "You've pressed mouse button");
    terminal.answer_message_box(rt::kIdOk);
    EXPECT_TRUE(terminal.wait_for(click).is_nil());

    const EventReply no = terminal.request_close(frame);
    EXPECT_EQ(terminal.wait_for_message_box().text, "Do you want to exit?");
    terminal.answer_message_box(rt::kIdNo);
    EXPECT_EQ(terminal.wait_for(no), rt::Value(false));
    const EventReply yes = terminal.request_close(frame);
    EXPECT_EQ(terminal.wait_for_message_box().text, "Do you want to exit?");
    terminal.answer_message_box(rt::kIdYes);
    EXPECT_EQ(terminal.wait_for(yes), rt::Value(true));
    terminal.wait_for_end();  // the main loop answered and the connection closed
    EXPECT_TRUE(terminal.problems().empty()) << terminal.problems().front();
}

void serve_forty_terminals(const fs::path& folder, const std::vector<std::string>& options,
                           const std::vector<std::string>& server_arguments)
{
    loopback::Watchdog watchdog(std::chrono::seconds(150));
    SocketActivator activator(folder, options, server_arguments);
    std::latch start(kTerminals);
    std::latch set_up(kTerminals);
    std::latch go(1);
    std::vector<std::thread> terminals;
    for (int i = 0; i < kTerminals; ++i) {
        terminals.emplace_back([&, i] {
            bool arrived = false;
            try {
                run_demo_session(activator.port(), start, set_up, go, arrived);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "terminal " << i << ": " << e.what();
                if (!arrived)
                    set_up.count_down();
            }
        });
    }
    set_up.wait();
    activator.wait_for_log("Spawned ", kTerminals);
    std::size_t running = 0;
    for (const auto& [pid, code] : activator.servers())
        running += code ? 0 : 1;
    EXPECT_EQ(running, std::size_t{kTerminals}) << "one server process per terminal, at once";
    go.count_down();
    for (std::thread& t : terminals)
        t.join();

    activator.wait_for_log(" died with code ", kTerminals);
    const std::map<long, std::optional<int>> servers = activator.servers();
    EXPECT_EQ(servers.size(), std::size_t{kTerminals}) << activator.log();
    for (const auto& [pid, code] : servers) {
        EXPECT_EQ(code, 0) << "server " << pid << "\n" << activator.log();
        EXPECT_FALSE(process_exists(pid)) << "server " << pid << " is still there";
    }
    EXPECT_EQ(children_of(activator.pid()), std::vector<long>{}) << "no process left behind";
    EXPECT_FALSE(fs::exists(folder / "klaidos.log")) << read_file(folder / "klaidos.log");
}

TEST_F(SocketActivation, FortyTerminalsAtOnceEachServedOnFd3ByAProcessOfItsOwn)
{
    serve_forty_terminals(folder, {"--accept"}, {});
}

TEST_F(SocketActivation, FortyTerminalsAtOnceEachServedOnStandardInputInInetdMode)
{
    serve_forty_terminals(folder, {"--accept", "--inetd"}, {"--inetd"});
}

// A peer that connects and closes without a byte (a port scan, a health check, a loop of
// them) costs a server's start, and its notes in the journal: a line, not the reports of
// every setup frame that could not be sent (about 1,250 bytes). The server's standard error
// goes to a file of its own, apart from the activator's lines.
TEST_F(SocketActivation, APeerThatConnectsAndClosesLeavesALineOfNotes)
{
    constexpr std::size_t kNotesOfASilentPeer = 256;
    loopback::Watchdog watchdog(std::chrono::seconds(60));
    const fs::path notes = folder / "server-notes.txt";
    SocketActivator activator(folder, {"--accept"}, {},
                              {"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", RT_SERVER_BINARY,
                               notes.string()});
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(activator.port()));
    ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(s);
    activator.wait_for_log(" died with code ", 1);
    const std::string text = read_file(notes);
    EXPECT_FALSE(text.empty()) << "the server says why it ended";
    EXPECT_LE(text.size(), kNotesOfASilentPeer) << text;
}

// A listening socket (as a socket unit with Accept=no passes) is refused: the tool execs the
// server once a terminal knocks, the server says why and ends with exit code 1, and the
// terminal gets no byte.
TEST_F(SocketActivation, AListeningSocketHandedInIsRefusedWithANoteAndExitCode1)
{
    loopback::Watchdog watchdog(std::chrono::seconds(60));
    SocketActivator activator(folder, {}, {});
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(activator.port()));
    ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const auto deadline = Clock::now() + scaled(std::chrono::seconds(15));
    std::optional<int> code;
    while (!(code = platform::child_process::exit_code(activator.process())) &&
           Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(code) << "the server did not end\n" << activator.log();
    EXPECT_EQ(*code, 1) << activator.log();
    const std::string log = activator.log();
    EXPECT_NE(log.find("rtserver: the connection handed in cannot be served: fd 3 (handed in by "
                       "socket activation) is a listening socket, not a connection"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Unable accept client connection"), std::string::npos) << log;

    const timeval wait{5, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char byte = 0;
    EXPECT_LE(::recv(s, &byte, 1, 0), 0) << "no frame was sent";
    ::close(s);
}

}  // namespace
