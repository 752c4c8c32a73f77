/*
 * Runs systemd-socket-activate as a child process on a loopback port and keeps track of the
 * programs it starts. The constructor draws random ports until start_on() sees the activator
 * report in its log that it listens. From then on m_pid is the key to everything: programs() finds
 * the activator's children by it in /proc, wait_for_no_programs() polls that list, and stop() uses
 * both to end the whole family. A negative m_pid means there is no process to look for or signal.
 */
#include "socket_activator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "process_figures.h"
#include "spawned_program.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Ports are drawn from below the ephemeral range (32768 and up here), where no connection
// of this machine takes its local port.
constexpr int kFirstPort = 20000;
// Gives ports 20000 to 31999, since the remainder runs from 0 to 11999.
constexpr int kPortSpan = 12000;
constexpr int kPortTries = 20;
constexpr std::chrono::seconds kListenPatience{10};
constexpr std::chrono::seconds kStopPatience{5};
constexpr std::chrono::milliseconds kPollInterval{10};
constexpr const char* kActivator = "systemd-socket-activate";

// Tests by binding and closing again, so the answer can be out of date by the time the activator
// binds; start_on() returning false covers that case.
bool port_is_free(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    // Lets a port pass whose old connections are merely in TIME_WAIT.
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return free;
}

std::string text_of(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The state and parent of a process from /proc/PID/stat; false when it is gone.
bool read_stat(const std::filesystem::path& stat, char& state, pid_t& parent)
{
    const std::string text = read_proc_file(stat.string());
    const auto end_of_name = text.rfind(')');  // the name may hold spaces and parentheses
    if (end_of_name == std::string::npos)
        return false;
    // For "42 (a) b) S 17" the last parenthesis ends the name "a) b", and what is read is state S
    // and parent 17.
    std::istringstream rest(text.substr(end_of_name + 1));
    rest >> state >> parent;
    return static_cast<bool>(rest);
}

}  // namespace

SocketActivator::SocketActivator(const std::string& name, std::vector<std::string> program,
                                 const std::filesystem::path& work, std::optional<int> cpu)
    : m_name(name), m_log(work / (name + ".log"))
{
    // The process id and the clock together make benchmarks started side by side draw different
    // ports.
    std::mt19937 random(static_cast<unsigned>(::getpid()) ^
                        static_cast<unsigned>(Clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < kPortTries; ++attempt) {
        const int port = kFirstPort + static_cast<int>(random() % kPortSpan);
        if (port_is_free(port) && start_on(port, program, work, cpu))
            return;
    }
    // The destructor does not run when a constructor throws, so start_on() must leave no child
    // behind whenever it fails.
    throw std::runtime_error(std::string(kActivator) + " did not listen (see " + m_log.string() +
                             ")");
}

SocketActivator::~SocketActivator()
{
    stop();
}

bool SocketActivator::start_on(int port, const std::vector<std::string>& program,
                               const std::filesystem::path& work, std::optional<int> cpu)
{
    std::vector<std::string> words = {kActivator, "-l", "127.0.0.1:" + std::to_string(port),
                                      "--accept"};
    words.insert(words.end(), program.begin(), program.end());
    SpawnSettings spawn;
    spawn.log = m_log;
    spawn.folder = work;
    spawn.cpu = cpu;
    m_pid = spawn_program(std::move(words), spawn, "activator");
    m_port = port;
    const auto deadline = Clock::now() + kListenPatience;
    while (Clock::now() < deadline) {
        // spawn_program() empties the log before it forks, so a line from an earlier attempt
        // cannot match.
        if (text_of(m_log).find("Listening on") != std::string::npos)
            return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // The child is reaped and its id may be used again by the system, so stop() must not
            // signal it.
            m_pid = -1;
            // 127 is what the spawned child exits with when the program cannot be run; another
            // port would not help, so this throws instead of returning false.
            if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
                throw std::runtime_error(std::string(kActivator) +
                                         " cannot be started (Debian's systemd package has it)");
            return false;  // the port was taken after all
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    // Still running but silent for the whole patience: it is ended before the next port is tried.
    stop();
    return false;
}

std::vector<pid_t> SocketActivator::programs() const
{
    std::vector<pid_t> found;
    if (m_pid < 0)
        return found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        char state = 0;
        pid_t parent = 0;
        // Only direct children count, not what those start themselves. A process that vanished
        // since the listing fails read_stat() and is skipped.
        if (read_stat(entry.path() / "stat", state, parent) && parent == m_pid && state != 'Z')
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

void SocketActivator::wait_for_no_programs(std::chrono::milliseconds patience) const
{
    const auto deadline = Clock::now() + patience;
    for (;;) {
        const std::size_t left = programs().size();
        if (left == 0)
            return;
        if (Clock::now() > deadline)
            throw std::runtime_error(m_name + ": " + std::to_string(left) +
                                     " programs still run after their sessions ended");
        std::this_thread::sleep_for(kPollInterval);
    }
}

void SocketActivator::stop()
{
    if (m_pid < 0)
        return;
    // The programs go first, while the activator is still their parent; once it ends they get
    // another parent and programs() could not find them.
    for (const pid_t program : programs())
        ::kill(program, SIGKILL);
    ::kill(m_pid, SIGTERM);
    const auto deadline = Clock::now() + kStopPatience;
    int status = 0;
    // waitpid() gives 0 only while the activator runs. After the patience SIGKILL is sent, and the
    // blocking wait reaps it.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    // Makes a second call do nothing, as when the destructor follows an earlier stop().
    m_pid = -1;
}

}  // namespace bench
