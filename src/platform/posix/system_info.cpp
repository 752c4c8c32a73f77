/*
 * Asks the system for each fact on every call and turns a failed query into an empty or generic
 * answer, so callers need no error handling.
 */
#include "platform/system_info.h"

#include <climits>
#include <string>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace platform::system_info {

std::string executable_path()
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink adds no terminating zero, so the text is built from the returned count.
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string os_description()
{
    struct utsname info{};
    if (uname(&info) != 0)
        return "POSIX";
    return std::string(info.sysname) + " " + info.release + " " + info.version + " " +
           info.machine;
}

std::optional<std::string> computer_name()
{
    char buffer[256] = {};
    // A truncated name may lack its terminator; the byte held back stays zero.
    if (gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0')
        return std::nullopt;
    return std::string(buffer);
}

std::optional<std::string> user_name()
{
    // The effective user's account entry comes first, the login name is the fallback.
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name && *entry->pw_name)
        return std::string(entry->pw_name);
    if (const char* login = getlogin(); login && *login)
        return std::string(login);
    return std::nullopt;
}

}  // namespace platform::system_info
