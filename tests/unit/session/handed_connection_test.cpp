// A connection handed to the process instead of a port to listen on: what is taken and
// what refused, what becomes of the environment and the standard descriptors, and the
// entry serving it. The descriptors and variables a test hands in are put back after it.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "demo/demo_app.h"
#include "platform/handed_connection.h"
#include "rtserver/runtime/program.h"
#include "rtserver/session/session_loop.h"

#if !defined(_WIN32)

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rtserver/transport/frame.h"
#include "rtserver/transport/frame_reader.h"
#include "support/loopback.h"

namespace {

namespace handed_connection = platform::handed_connection;
using handed_connection::Kind;

// The fixture keeps saved values by position in this array, so saving and restoring must walk it
// in the same order.
const char* const kVariables[] = {handed_connection::kListenPidVariable,
                                  handed_connection::kListenFdsVariable,
                                  handed_connection::kListenFdNamesVariable};

// A descriptor as it was, put back when this ends (closed if it was closed).
class SavedDescriptor {
public:
    // Asking for a copy at 100 or above keeps it clear of fds 0 to 3, which the tests overwrite.
    // If `fd` is closed, fcntl gives -1, and the destructor takes that as "was closed".
    explicit SavedDescriptor(int fd) : m_fd(fd), m_copy(::fcntl(fd, F_DUPFD_CLOEXEC, 100)) {}
    ~SavedDescriptor()
    {
        // dup2 closes whatever the test left on m_fd as it puts the old file back, so no separate
        // close is needed in this branch.
        if (m_copy >= 0) {
            ::dup2(m_copy, m_fd);
            ::close(m_copy);
        } else {
            ::close(m_fd);
        }
    }
    // A copied guard would restore twice and close m_copy twice, the second time perhaps hitting a
    // descriptor opened since.
    SavedDescriptor(const SavedDescriptor&) = delete;
    SavedDescriptor& operator=(const SavedDescriptor&) = delete;

private:
    int m_fd;
    int m_copy;
};

// Owns a descriptor the test made.
struct Fd {
    // -1 means nothing is owned; a moved-from Fd is left so and its destructor does nothing.
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
    // After the swap the old descriptor belongs to `other` and closes with it. `pair.ours = Fd()`
    // therefore closes the old one at the end of that statement, when the temporary dies.
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Both ends close with the pair unless one is moved out first.
struct Pair {
    Fd ours;    // what the process is handed
    Fd theirs;  // the terminal's end
};

// The check is an EXPECT because gtest's ASSERT macros return void and cannot stand in a function
// that returns a value.
Pair socket_pair()
{
    int ends[2] = {-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    return {Fd(ends[0]), Fd(ends[1])};
}

// Protocol 0 lets the type decide: SOCK_STREAM gives TCP, SOCK_DGRAM gives UDP. The socket is
// neither bound nor connected.
Fd tcp_socket(int type = SOCK_STREAM)
{
    return Fd(::socket(AF_INET, type, 0));
}

// Port 0 asks the system for a free port when the address is bound.
sockaddr_in loopback_address(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// The backlog of 1 is enough for the single connection tcp_pair queues before it accepts.
Fd listening_tcp_socket()
{
    Fd listener = tcp_socket();
    sockaddr_in address = loopback_address(0);
    EXPECT_EQ(::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener.fd, 1), 0);
    return listener;
}

// One thread can play both sides, since the connect completes against the listener's backlog
// before accept is called. The listener closes on return, and the accepted connection lives on
// without it.
Pair tcp_pair()
{
    Fd listener = listening_tcp_socket();
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &size);
    // The port bound was 0, so the real one had to be read back with getsockname before this
    // client can connect.
    Fd client = tcp_socket();
    EXPECT_EQ(::connect(client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return {Fd(::accept(listener.fd, nullptr, nullptr)), std::move(client)};
}

// The name is unlinked at once: the file lives only as long as a descriptor to it, and nothing
// stays in /tmp however the test ends.
Fd regular_file()
{
    char path[] = "/tmp/rt-handed-XXXXXX";
    const int fd = ::mkstemp(path);
    ::unlink(path);
    return Fd(fd);
}

// Tells whether the descriptor would be closed in a program started by exec.
bool close_on_exec(int fd)
{
    return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

// Compares device and inode, so duplicates made by dup2 count as the same although their numbers
// differ.
bool same_open_file(int a, int b)
{
    struct stat sa{};
    struct stat sb{};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Compares the device number behind the node, not the path, so it holds for a descriptor however
// it was opened.
bool is_null_device(int fd)
{
    struct stat st{};
    struct stat null{};
    return ::fstat(fd, &st) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) &&
           st.st_rdev == null.st_rdev;
}

// Sends `text` one way and reads it at the other end within a second.
bool carries(int from, int to, const std::string& text = "ping")
{
    // MSG_NOSIGNAL turns a write to a closed peer into an error; a SIGPIPE would end the whole
    // test program.
    if (::send(from, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
        return false;
    // Without a timeout, bytes that went elsewhere would leave the recv below waiting forever.
    const timeval wait{1, 0};
    ::setsockopt(to, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string got(text.size(), '\0');
    // MSG_WAITALL asks for the full length, so text arriving in parts is not mistaken for a
    // failure.
    return ::recv(to, got.data(), got.size(), MSG_WAITALL) == static_cast<ssize_t>(got.size()) &&
           got == text;
}

// Keeps fds 0 to 3 and the activation's variables as the test program had them.
class HandedIn : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so m_fd3 has already saved the real fd 3
    // when /dev/null is put there.
    HandedIn()
    {
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            // nullopt keeps "not set" apart from "set to an empty text", which the destructor must
            // restore differently.
            m_variables.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        // fd 3 taken, so that no socket of a test lands there by chance.
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 3);
        // If fd 3 was free, open may have returned 3 itself; closing it then would undo the
        // placeholder.
        if (null != 3)
            ::close(null);
    }
    // The variables are restored here; the descriptors follow when the SavedDescriptor members are
    // destroyed after this body.
    ~HandedIn() override
    {
        for (std::size_t i = 0; i < std::size(kVariables); ++i) {
            if (m_variables[i])
                ::setenv(kVariables[i], m_variables[i]->c_str(), 1);
            else
                ::unsetenv(kVariables[i]);
        }
    }

    // Hands `fd` in as socket activation does, for this process or the one given.
    static void activate(int fd, long pid = ::getpid(), const char* fds = "1")
    {
        // The caller's `fd` stays open beside the copy on fd 3. A failed assertion leaves only
        // this function, not the test that called it.
        ASSERT_EQ(::dup2(fd, handed_connection::kFirstActivatedDescriptor),
                  handed_connection::kFirstActivatedDescriptor);
        // dup2 leaves the copy inheritable, as a starter passes it.
        ::setenv(handed_connection::kListenPidVariable, std::to_string(pid).c_str(), 1);
        ::setenv(handed_connection::kListenFdsVariable, fds, 1);
        ::setenv(handed_connection::kListenFdNamesVariable, "connection", 1);
    }
    // True only if none of the three is set; one set to an empty text still counts as set.
    static bool variables_unset()
    {
        for (const char* name : kVariables) {
            if (std::getenv(name))
                return false;
        }
        return true;
    }

    // Entry i belongs to kVariables[i].
    std::vector<std::optional<std::string>> m_variables;
    SavedDescriptor m_stdin{0};
    SavedDescriptor m_stdout{1};
    SavedDescriptor m_stderr{2};
    SavedDescriptor m_fd3{3};
};

// Goes through one table of served and refused descriptors. Refusals are matched by a part of
// their text, so the wording around it may change.
TEST_F(HandedIn, SocketActivationServesAConnectedStreamSocketAndRefusesTheRest)
{
    struct Case {
        const char* what;
        std::function<Fd()> make;
        const char* refusal;  // nullptr: served
    };
    // The lambdas for connected sockets move out only `ours`; the other end closes with the
    // temporary Pair. The socket must count as a connection even though its peer has already gone.
    const Case cases[] = {
        {"a socket pair's end", [] { return socket_pair().ours; }, nullptr},
        {"a connected TCP socket", [] { return tcp_pair().ours; }, nullptr},
        {"a listening TCP socket", [] { return listening_tcp_socket(); },
         "fd 3 (handed in by socket activation) is a listening socket, not a connection"},
        {"a regular file", [] { return regular_file(); }, "is not a socket"},
        {"a datagram socket", [] { return tcp_socket(SOCK_DGRAM); }, "is not a stream socket"},
        {"a stream socket never connected", [] { return tcp_socket(); }, "is not connected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fd handed = c.make();
        // dup2 replaces what the case before left on fd 3 and clears its close-on-exec flag, so
        // the flag found later was set by take_activated.
        activate(handed.fd);
        const handed_connection::Handed result = handed_connection::take_activated();
        // The variables must be gone after a refusal too, not only when the connection is served.
        EXPECT_TRUE(variables_unset());
        if (!c.refusal) {
            EXPECT_EQ(result.kind, Kind::Connection) << result.refusal;
            EXPECT_EQ(result.socket, 3);
            EXPECT_TRUE(close_on_exec(3));
        } else {
            EXPECT_EQ(result.kind, Kind::Refused);
            EXPECT_NE(result.refusal.find(c.refusal), std::string::npos) << result.refusal;
        }
    }
}

// Beyond being recognised, the descriptor returned must still pass bytes both ways.
TEST_F(HandedIn, AConnectionHandedInAsFd3CarriesTheSession)
{
    Pair pair = tcp_pair();
    activate(pair.ours.fd);
    const handed_connection::Handed result = handed_connection::take_activated();
    ASSERT_EQ(result.kind, Kind::Connection);
    EXPECT_TRUE(carries(result.socket, pair.theirs.fd));
    EXPECT_TRUE(carries(pair.theirs.fd, result.socket));
}

// Covers a foreign pid, three texts that are no valid pid, and at the end no LISTEN_PID at all.
// Each gives None, and what was handed in stays as it was.
TEST_F(HandedIn, ActivationMeantForAnotherProcessOrForNoneIsLeftAlone)
{
    Pair pair = socket_pair();
    const std::string another_pid = std::to_string(::getpid() + 1);
    for (const std::string& pid : {another_pid, std::string("abc"), std::string(), std::string("-1")}) {
        SCOPED_TRACE("LISTEN_PID=" + pid);
        activate(pair.ours.fd);
        ::setenv(handed_connection::kListenPidVariable, pid.c_str(), 1);
        EXPECT_EQ(handed_connection::take_activated().kind, Kind::None);
        EXPECT_STREQ(std::getenv(handed_connection::kListenPidVariable), pid.c_str());
        EXPECT_STREQ(std::getenv(handed_connection::kListenFdsVariable), "1");
        // The copy on fd 3 starts without the flag, so finding it set would mean take_activated
        // had touched the descriptor.
        EXPECT_FALSE(close_on_exec(3)) << "another process's descriptor is not touched";
    }
    ::unsetenv(handed_connection::kListenPidVariable);
    EXPECT_EQ(handed_connection::take_activated().kind, Kind::None);
}

// A count of "0" means there is nothing to take, yet the variables are consumed.
TEST_F(HandedIn, ACountOfNoDescriptorsListensAndABadCountIsRefused)
{
    Pair pair = socket_pair();
    activate(pair.ours.fd, ::getpid(), "0");
    EXPECT_EQ(handed_connection::take_activated().kind, Kind::None);
    EXPECT_TRUE(variables_unset());
    // These fail as whole numbers in different ways: no digits, trailing text, a negative count,
    // an empty text, and 20 digits that do not fit in 64 bits.
    for (const char* bad : {"x", "1x", "-1", "", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        activate(pair.ours.fd, ::getpid(), bad);
        const handed_connection::Handed result = handed_connection::take_activated();
        EXPECT_EQ(result.kind, Kind::Refused);
        EXPECT_NE(result.refusal.find("LISTEN_FDS"), std::string::npos) << result.refusal;
        EXPECT_TRUE(variables_unset());
    }
}

TEST_F(HandedIn, InetdModeMovesTheConnectionOffTheStandardDescriptors)
{
    for (const bool stderr_too : {false, true}) {  // xinetd passes stderr as well
        SCOPED_TRACE(stderr_too ? "standard error is the connection too" : "inetd");
        Pair pair = socket_pair();
        Fd log = regular_file();
        ASSERT_EQ(::dup2(pair.ours.fd, 0), 0);
        ASSERT_EQ(::dup2(pair.ours.fd, 1), 1);
        ASSERT_EQ(::dup2(stderr_too ? pair.ours.fd : log.fd, 2), 2);
        // Drops the test's own copy, so the connection is held on this side only by the standard
        // descriptors.
        pair.ours = Fd();
        ::setenv(handed_connection::kListenPidVariable, "1", 1);

        const handed_connection::Handed result = handed_connection::take_inetd();
        ASSERT_EQ(result.kind, Kind::Connection) << result.refusal;
        // Takes over the returned socket so that it closes at the end of each round.
        const Fd connection(result.socket);
        EXPECT_GT(result.socket, 2);
        EXPECT_TRUE(close_on_exec(result.socket));
        // LISTEN_PID was set to "1" above, so this shows a variable really being removed.
        EXPECT_TRUE(variables_unset());
        EXPECT_TRUE(is_null_device(0));
        EXPECT_TRUE(same_open_file(1, 2)) << "standard output writes to standard error";
        // Standard error is replaced by the null device only when it was the connection; a real
        // log stays where it was.
        EXPECT_EQ(is_null_device(2), stderr_too);
        if (!stderr_too) {
            EXPECT_TRUE(same_open_file(2, log.fd));
        }

        // A stray write to standard output never reaches the terminal; the connection does.
        ASSERT_EQ(::write(1, "stray", 5), 5);
        // Had "stray" reached the connection, the peer would read those five bytes first and the
        // comparison with "frame" would fail.
        EXPECT_TRUE(carries(result.socket, pair.theirs.fd, "frame"));
        EXPECT_TRUE(carries(pair.theirs.fd, result.socket, "reply"));
    }
}

// A refusal must come before any descriptor is moved, so fd 0 is compared with what was put there.
TEST_F(HandedIn, InetdModeRefusesWhatIsNoConnectionAndLeavesTheDescriptorsAlone)
{
    Fd listener = listening_tcp_socket();
    Fd file = regular_file();
    for (const int handed : {listener.fd, file.fd}) {
        ASSERT_EQ(::dup2(handed, 0), 0);
        const handed_connection::Handed result = handed_connection::take_inetd();
        EXPECT_EQ(result.kind, Kind::Refused);
        EXPECT_NE(result.refusal.find("standard input (fd 0)"), std::string::npos);
        EXPECT_TRUE(same_open_file(0, handed));
    }
}

// The terminal's end of a socket pair handed to MAIN: reads the frames up to "#RtcMain",
// answers it and keeps the names of the frames.
std::vector<std::string> play_terminal(int fd)
{
    // The reader says how many bytes it needs, recv supplies up to that many, and feed hands them
    // over until a frame is whole. The names gathered so far are returned when the connection
    // ends.
    std::vector<std::string> names;
    rt::frame::FrameReader reader;
    const timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    for (;;) {
        const auto result = reader.next();
        if (const auto* need = std::get_if<rt::frame::FrameReader::NeedBytes>(&result)) {
            std::string piece(need->count, '\0');
            const ssize_t n = ::recv(fd, piece.data(), piece.size(), 0);
            // The peer's close, an error and the ten-second timeout end the loop alike.
            if (n <= 0)
                return names;
            reader.feed(std::string_view(piece.data(), static_cast<std::size_t>(n)));
            continue;
        }
        const auto* frame = std::get_if<rt::frame::FrameReader::Frame>(&result);
        if (!frame)
            return names;
        // `array()` is indexed from 0 here, so this is the message's first element.
        names.push_back(frame->message.array().at(0).string());
        if (names.size() == 1)  // the frame's creation: its TID
            names.back() += " " + rt::debug_text(frame->message.array().at(1));
        // A nil return answers the server's call. The loop then reads on until the connection
        // closes, so a later frame would show up as the last name.
        if (names.back() == "#RtcMain") {
            const std::string reply = rt::frame::encode(0, rt::array("return", rt::Value()));
            ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
    }
}

TEST_F(HandedIn, TheEntryServesTheConnectionHandedInWithoutListening)
{
    loopback::Watchdog watchdog;
    Pair pair = socket_pair();
    activate(pair.ours.fd);
    // Leaves fd 3 as the only server end. With another copy open, the terminal would not see the
    // session close and would wait out its timeout.
    pair.ours = Fd();
    std::vector<std::string> names;
    // MAIN talks to the terminal while it runs in this thread, so the terminal needs one of its
    // own. `names` is read only after the join.
    std::thread terminal([&] { names = play_terminal(pair.theirs.fd); });
    rt::reset_program_state();
    const std::vector<std::string> arguments = {"9"};  // a port it never listens on
    const int code = rt::MAIN(arguments, [] { demo::setup_frame(); });
    terminal.join();
    EXPECT_EQ(code, 0);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "$RtcFrameWindow 1");
    EXPECT_EQ(names.back(), "#RtcMain");
    // fcntl fails with -1 on a descriptor that is not open.
    EXPECT_EQ(::fcntl(3, F_GETFD), -1) << "the session's end closed the connection";
}

// The refusal must end the program before the setup callback runs.
TEST_F(HandedIn, TheEntryRefusesAListeningSocketWithANoteAndExitCode1)
{
    loopback::Watchdog watchdog;
    Fd listener = listening_tcp_socket();
    activate(listener.fd);
    bool set_up = false;
    ::testing::internal::CaptureStderr();
    const int code = rt::MAIN({}, [&] { set_up = true; });
    const std::string notes = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(set_up);
    EXPECT_NE(notes.find("rtserver: the connection handed in cannot be served: fd 3 (handed in "
                         "by socket activation) is a listening socket"),
              std::string::npos)
        << notes;
    // This note would show that MAIN had gone on to the accept path after refusing.
    EXPECT_EQ(notes.find("Unable accept client connection"), std::string::npos) << notes;
}

}  // namespace

#else  // Windows

namespace {

// Activation reports None here, which leaves the server free to listen, while inetd mode is
// refused with a text naming Linux. MAIN turns that refusal into exit code 1 without running the
// setup.
TEST(HandedIn, WindowsServersListenAndRefuseInetdMode)
{
    EXPECT_EQ(platform::handed_connection::take_activated().kind,
              platform::handed_connection::Kind::None);
    const platform::handed_connection::Handed inetd = platform::handed_connection::take_inetd();
    EXPECT_EQ(inetd.kind, platform::handed_connection::Kind::Refused);
    EXPECT_NE(inetd.refusal.find("Linux"), std::string::npos) << inetd.refusal;

    rt::reset_program_state();
    bool set_up = false;
    ::testing::internal::CaptureStderr();
    const std::vector<std::string> arguments = {std::string(rt::kInetdArgument)};
    const int code = rt::MAIN(arguments, [&] { set_up = true; });
    const std::string notes = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(set_up);
    EXPECT_NE(notes.find("rtserver: the connection handed in cannot be served"), std::string::npos)
        << notes;
}

}  // namespace

#endif
