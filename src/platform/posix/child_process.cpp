/*
 * Starts a program with posix_spawnp and follows it by process id until waitpid has collected its
 * status. The caller's Child is the shared state: start fills in the id, and whichever of
 * exit_code and kill collects the status stores the code there. From then on both answer from the
 * stored code.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>

extern char** environ;

namespace platform::child_process {

namespace {
int code_of(int status)
{
    // A child ended by SIGKILL (9) gives 128 + 9 = 137, the same value as kKilledExitCode.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
}  // namespace

std::optional<Child> start(const std::vector<std::string>& command, const std::string& directory,
                           const std::string& output_file, const std::string& error_file,
                           std::string& error)
{
    if (command.empty()) {
        error = "no program given";
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in the order they were added, so relative output and error paths are opened
    // from the caller's directory, before this change.
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

    std::vector<std::string> arguments = command;
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself; errno is not consulted.
    if (failed) {
        error = std::strerror(failed);
        return std::nullopt;
    }
    return Child{pid, std::nullopt};
}

std::optional<int> exit_code(Child& child)
{
    if (child.exit_code)
        return child.exit_code;
    int status = 0;
    if (::waitpid(static_cast<pid_t>(child.id), &status, WNOHANG) == child.id)
        child.exit_code = code_of(status);
    return child.exit_code;
}

int kill(Child& child)
{
    // Once the child has been waited for, its id may belong to another process, which the signal
    // would hit.
    if (child.exit_code)
        return *child.exit_code;
    ::kill(static_cast<pid_t>(child.id), SIGKILL);
    int status = 0;
    child.exit_code = ::waitpid(static_cast<pid_t>(child.id), &status, 0) == child.id
                          ? code_of(status)
                          : kKilledExitCode;
    return *child.exit_code;
}

}  // namespace platform::child_process
