#pragma once
// Facts about the running program and its machine, for error reports. Each text is read
// when asked for; nothing is kept.

#include <optional>
#include <string>

namespace platform::system_info {

// The full path of the program's executable file; empty when it cannot be read.
std::string executable_path();

// One line naming the operating system: name, edition, version and service pack.
std::string os_description();

// The computer's name and the name of the user who runs the program; nothing when the
// system does not give them.
std::optional<std::string> computer_name();
std::optional<std::string> user_name();

}  // namespace platform::system_info
