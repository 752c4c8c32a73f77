#include "web_gateway_process.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "process_figures.h"
#include "spawned_program.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kListenPatience{10};
constexpr std::chrono::seconds kStopPatience{10};
constexpr std::chrono::milliseconds kPollInterval{10};
// rtweb's first note: "rtweb: open http://HOST:PORT/ (server ...)".
constexpr std::string_view kListening = "rtweb: open http://127.0.0.1:";
constexpr std::string_view kGatewayName = "rtweb";

// The process named "rtweb" in the group: the child itself, or the one its launcher started.
pid_t find_gateway(pid_t group)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = read_proc_file((entry.path() / "stat").string());
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        pid_t parent = 0, process_group = 0;
        if (rest >> state >> parent >> process_group && process_group == group &&
            stat.substr(open + 1, close - open - 1) == kGatewayName)
            return static_cast<pid_t>(std::stol(name));
    }
    throw std::runtime_error("gateway: no process named rtweb was started");
}

}  // namespace

GatewayProcess::GatewayProcess(std::vector<std::string> command, const std::filesystem::path& work,
                               std::optional<int> cpu, long open_files, bool hard_too)
    : m_log(work / "rtweb.log")
{
    const std::string program = command.at(0);
    std::vector<std::string> words = std::move(command);
    words.insert(words.end(), {"--listen", "127.0.0.1:0"});
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = static_cast<rlim_t>(open_files);
    if (hard_too)
        files.rlim_max = files.rlim_cur;
    if (files.rlim_max != RLIM_INFINITY && files.rlim_cur > files.rlim_max)
        throw std::runtime_error("gateway: " + std::to_string(open_files) +
                                 " open files are past the hard limit (ulimit -Hn)");

    SpawnSettings spawn;
    spawn.log = m_log;
    spawn.cpu = cpu;
    spawn.own_group = true;  // so that a launcher's children stop with it
    spawn.open_files = files;
    m_pid = spawn_program(std::move(words), spawn, "gateway");
    try {
        wait_until_listening(program);
    } catch (...) {
        stop();
        throw;
    }
}

void GatewayProcess::wait_until_listening(const std::string& program)
{
    const auto deadline = Clock::now() + kListenPatience;
    while (Clock::now() < deadline) {
        std::ifstream in(m_log);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // NOTE: only a whole note: one read in the middle of its write gives a cut port.
        if (const auto at = text.find(kListening); at != std::string::npos) {
            const auto digits_end = text.find_first_not_of("0123456789", at + kListening.size());
            if (digits_end != std::string::npos && text[digits_end] == '/') {
                m_port = std::atoi(text.c_str() + at + kListening.size());
                m_gateway_pid = find_gateway(m_pid);
                return;
            }
        }
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("gateway: " + program + " ended at its start (see " + m_log.string() +
                                     "):\n" + text);
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    throw std::runtime_error("gateway: " + program + " did not listen (see " + m_log.string() + ")");
}

GatewayProcess::~GatewayProcess()
{
    stop();
}

int GatewayProcess::stop()
{
    if (m_pid < 0)
        return m_exit_code;
    // rtweb itself first, so that a launcher sees it end and finishes its own work.
    ::kill(m_gateway_pid > 0 ? m_gateway_pid : m_pid, SIGTERM);
    const auto deadline = Clock::now() + kStopPatience;
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    ::kill(-m_pid, SIGKILL);  // whatever of the group is left
    m_pid = -1;
    m_exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m_exit_code;
}

}  // namespace bench
