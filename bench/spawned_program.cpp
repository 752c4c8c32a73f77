/*
 * Starts a program by fork and exec with its descriptors, folder, processors, group and file limit
 * arranged in the child. Whatever allocates memory is prepared before the fork, so that the child
 * only makes system calls on ready data. The caller gets the pid and has to reap it.
 */
#include "spawned_program.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace bench {

pid_t spawn_program(std::vector<std::string> words, const SpawnSettings& settings, const std::string& what)
{
    std::vector<char*> argv;
    // The pointers lead into `words`, which is this function's own copy and must not change until
    // the exec.
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    // Also creates the log: the child opens it without O_CREAT.
    std::ofstream(settings.log, std::ios::trunc).close();
    const std::string log = settings.log.string();
    const std::string folder = settings.folder ? settings.folder->string() : std::string();
    cpu_set_t processors;
    if (::sched_getaffinity(0, sizeof processors, &processors) != 0)
        throw std::runtime_error(what + ": cannot read this process's processors");
    // Without a chosen processor the child gets the caller's own set back.
    if (settings.cpu) {
        CPU_ZERO(&processors);
        CPU_SET(*settings.cpu, &processors);
    }

    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error(what + ": fork failed");
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        const int out = ::open(log.c_str(), O_WRONLY | O_APPEND);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 ||
            (!folder.empty() && ::chdir(folder.c_str()) != 0))
            ::_exit(127);
        ::syscall(SYS_close_range, 3u, ~0u, 0u);  // none of the benchmark's connections
        if (settings.own_group)
            ::setpgid(0, 0);
        ::sched_setaffinity(0, sizeof processors, &processors);
        if (settings.open_files)
            ::setrlimit(RLIMIT_NOFILE, &*settings.open_files);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (settings.own_group)
        ::setpgid(child, child);  // as the child does, whichever runs first
    return child;
}

}  // namespace bench
