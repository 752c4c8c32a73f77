#pragma once
// A program the benchmark starts and watches: its standard input /dev/null, its output and
// errors appended to a log (emptied first), none of the benchmark's other descriptors, and
// optionally its own folder, processor, process group and limit on open files.

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct SpawnSettings {
    std::filesystem::path log;
    std::optional<std::filesystem::path> folder;  // the working folder; else the benchmark's
    std::optional<int> cpu;                       // pinned to this processor; else the benchmark's
    bool own_group = false;                       // a process group of its own
    std::optional<rlimit> open_files;             // RLIMIT_NOFILE in the child
};

// Starts `words` (the program, looked up on PATH, and its arguments); the child's pid.
// std::runtime_error, naming `what`, when it cannot be forked. A program that cannot be
// run ends with exit code 127.
pid_t spawn_program(std::vector<std::string> words, const SpawnSettings& settings, const std::string& what);

}  // namespace bench
