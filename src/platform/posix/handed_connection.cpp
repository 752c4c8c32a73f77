/*
 * Takes over a connected stream socket that was left open for this process, either at the first
 * socket-activation descriptor or at standard input. Both entry points check the descriptor
 * through take() and report a refusal with its reason; the activation path can also come back
 * empty when nothing was handed in. The inetd path then moves the connection above the standard
 * descriptors and puts other files in their place. Environment variables and descriptors are
 * changed for the whole process, so these calls belong before other threads or child processes
 * start.
 */
#include "platform/handed_connection.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::handed_connection {

namespace {

Handed refused(std::string reason)
{
    return {Kind::Refused, sockets::kNoSocket, std::move(reason)};
}

// A whole decimal number from 0 up, nothing else in the text.
bool read_count(const char* text, long& out)
{
    // from_chars skips no spaces and stops at the first odd character, so "3 " fails because the
    // end is not reached. "-1" parses but is turned down by the sign test, and a number too large
    // for long gives an error.
    const std::string_view view(text);
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), out);
    return error == std::errc() && end == view.data() + view.size() && !view.empty() && out >= 0;
}

void forget_activation()
{
    ::unsetenv(kListenPidVariable);
    ::unsetenv(kListenFdsVariable);
    ::unsetenv(kListenFdNamesVariable);
}

bool set_close_on_exec(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

// Empty when `fd` is a connected stream socket, else why it cannot be served. `name` says
// which descriptor it is, for the reason.
std::string connection_problem(int fd, const std::string& name)
{
    int type = 0;
    socklen_t size = sizeof type;
    // This first query also tells a closed descriptor (EBADF) from one that is open but no socket
    // (ENOTSOCK).
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0) {
        if (errno == EBADF)
            return name + " is not open";
        if (errno == ENOTSOCK)
            return name + " is not a socket";
        return name + ": " + std::strerror(errno);
    }
    if (type != SOCK_STREAM)
        return name + " is not a stream socket";
    int listening = 0;
    size = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0)
        return name + ": " + std::strerror(errno);
    // Tested before getpeername, which would fail on a listening socket too and give only the
    // vaguer "not connected" reason.
    if (listening != 0)
        return name + " is a listening socket, not a connection: whoever starts the server "
                      "accepts the connection and hands that in (a socket unit's Accept=yes)";
    sockaddr_storage peer{};
    socklen_t peer_size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0)
        return name + " is not connected (" + std::strerror(errno) + ")";
    return {};
}

Handed take(int fd, const std::string& name)
{
    const std::string problem = connection_problem(fd, name);
    if (!problem.empty())
        return refused(problem);
    if (!set_close_on_exec(fd))
        return refused(name + ": close-on-exec cannot be set (" + std::strerror(errno) + ")");
    return {Kind::Connection, fd, {}};
}

bool same_open_file(int a, int b)
{
    // Device and inode together identify the open object, so duplicates of one socket compare
    // equal whatever their descriptor numbers. A failed fstat, as on a closed descriptor, counts
    // as different.
    struct stat sa{};
    struct stat sb{};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// /dev/null on a descriptor above standard error; -1 when it cannot be opened.
int open_null()
{
    const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    // A standard descriptor was closed and took the open: keep it, and hand out a copy.
    return ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
}

}  // namespace

Handed take_activated()
{
    const char* pid_text = std::getenv(kListenPidVariable);
    long pid = 0;
    // The variables are inherited through the environment. Another process's id means the
    // descriptors were not meant for this one: the result is empty and the variables stay set.
    if (!pid_text || !read_count(pid_text, pid) || pid != static_cast<long>(::getpid()))
        return {};
    const char* fds_text = std::getenv(kListenFdsVariable);
    long fds = 0;
    // The upper bound keeps kFirstActivatedDescriptor + fds within int, which the cast in the loop
    // below relies on.
    const bool counted = fds_text && read_count(fds_text, fds) &&
                         fds <= INT_MAX - kFirstActivatedDescriptor;
    // Copied before forget_activation(), because removing the variable may invalidate the text
    // that getenv returned.
    const std::string fds_shown = fds_text ? fds_text : "";
    forget_activation();
    if (!counted)
        return refused(std::string(kListenFdsVariable) + "=\"" + fds_shown +
                       "\" is not a number of descriptors");
    if (fds == 0)
        return {};
    // As every socket-activated program does: none of the descriptors handed in passes on.
    // (None can be open past the process's limit of descriptors.)
    const long last = std::min(kFirstActivatedDescriptor + fds, ::sysconf(_SC_OPEN_MAX));
    for (long fd = kFirstActivatedDescriptor; fd < last; ++fd)
        set_close_on_exec(static_cast<int>(fd));
    // Only the first descriptor is served. With a count of 2, the second is marked close-on-exec
    // above but not looked at further.
    return take(kFirstActivatedDescriptor, "fd 3 (handed in by socket activation)");
}

Handed take_inetd()
{
    forget_activation();
    const Handed handed = take(STDIN_FILENO, "standard input (fd 0)");
    if (handed.kind != Kind::Connection)
        return handed;
    // The copy lands on 3 or higher, so descriptors 0 to 2 can be replaced below without closing
    // the connection.
    const int connection = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (connection < 0)
        return refused(std::string("standard input (fd 0) cannot be moved: ") +
                       std::strerror(errno));
    const int null = open_null();
    if (null < 0) {
        ::close(connection);
        return refused(std::string("/dev/null cannot be opened: ") + std::strerror(errno));
    }
    // Where standard error is the connection itself, diagnostics would be sent to the peer. This
    // has to be settled before standard output becomes a copy of standard error.
    if (same_open_file(STDERR_FILENO, connection))
        ::dup2(null, STDERR_FILENO);
    ::dup2(null, STDIN_FILENO);
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)  // standard error is closed
        ::dup2(null, STDOUT_FILENO);
    ::close(null);
    return {Kind::Connection, connection, {}};
}

}  // namespace platform::handed_connection
