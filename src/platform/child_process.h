#pragma once
// A child process that the caller starts, watches and may kill: test programs start the
// server under test this way.
//
//     std::string error;
//     auto child = child_process::start({"rtserver", "20001"}, "", "out.txt", "err.txt", error);
//     while (!child_process::exit_code(*child)) ...;
//
// POSIX: posix_spawnp (the program is looked for on PATH when its name has no slash).
// Windows: CreateProcessA with the arguments quoted as the C runtime splits them again.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::child_process {

// What a killed child's exit code is: 128 + SIGKILL, as a POSIX shell reports it.
inline constexpr int kKilledExitCode = 137;

struct Child {
    std::intptr_t id = -1;  // the process id (POSIX) or process handle (Windows)
    std::optional<int> exit_code;  // once it has ended and been waited for
};

// Starts `command` (program, then its arguments) in `directory` (the current one when
// empty), standard input from the null device, standard output and error to the files
// (created or emptied). Nothing, with `error` saying why, when it could not be started.
std::optional<Child> start(const std::vector<std::string>& command, const std::string& directory,
                           const std::string& output_file, const std::string& error_file,
                           std::string& error);

// The exit code once the child has ended (a child killed by a POSIX signal: 128 + the
// signal); nothing while it runs. Does not wait.
std::optional<int> exit_code(Child& child);

// Ends the child at once unless it has ended, and waits for it; returns its exit code.
int kill(Child& child);

}  // namespace platform::child_process
