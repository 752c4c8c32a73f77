// How long a connection outlives a peer that vanished: the plan of probes for a bound, and
// the options that every connection the server takes carries (the Linux build sets them,
// the Windows builds leave the system's defaults).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/sockets.h"
#include "support/loopback.h"
#include "transport/connection.h"
#include "transport/peer_timeout.h"

#if !defined(_WIN32)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

TEST(PeerTimeout, ThePlanProbesHalfTheTimeAndEndsWithinTheBound)
{
    struct Case {
        int seconds;
        int idle, interval, probes;
    };
    // The rows follow one pattern: half the bound idle, then the rest split over at most four
    // probes at least a second apart. For 121 that is 60 idle and 61 / 4 = 15. For 5 it is 2 idle
    // and three probes in the 3 seconds left. For 86400 the idle time is capped, and (86400 -
    // 32767) / 4 gives 13408.
    const Case cases[] = {
        {1, 1, 1, 1},        {2, 1, 1, 1},        {3, 1, 1, 2},          {5, 2, 1, 3},
        {10, 5, 1, 4},       {120, 60, 15, 4},    {121, 60, 15, 4},      {3600, 1800, 450, 4},
        // The kernel takes at most 32767 s for the idle time and the interval.
        {86400, 32767, 13408, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const platform::sockets::PeerTimeout plan = rt::peer_timeout(c.seconds);
        EXPECT_EQ(plan.idle_seconds, c.idle);
        EXPECT_EQ(plan.interval_seconds, c.interval);
        EXPECT_EQ(plan.probes, c.probes);
        EXPECT_EQ(plan.unacknowledged_ms, c.seconds * 1000);
        // A bound of 1 cannot be met in whole seconds: one idle second and one probe after another
        // second make 2, hence the floor.
        EXPECT_LE(plan.idle_seconds + plan.interval_seconds * plan.probes, std::max(c.seconds, 2))
            << "the last probe is due within the bound";
    }
}

#if !defined(_WIN32)

struct Options {
    // -1 marks an option that could not be read, which differs from 0 for one that is switched
    // off.
    int keep_alive = -1, idle = -1, interval = -1, probes = -1, no_delay = -1;
    unsigned user_timeout = 0;
};

Options options_of(int fd)
{
    Options o;
    // getsockopt reads the size as the room available and writes back the size used. One variable
    // serves all five options because each is an int.
    socklen_t size = sizeof(int);
    ::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &o.keep_alive, &size);
    ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &o.idle, &size);
    ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &o.interval, &size);
    ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &o.probes, &size);
    ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &o.no_delay, &size);
    socklen_t unsigned_size = sizeof o.user_timeout;
    ::getsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &o.user_timeout, &unsigned_size);
    return o;
}

// Sets the process's bound for one test and puts "no bound" back after it.
class ConnectionOptions : public ::testing::Test {
protected:
    ~ConnectionOptions() override { rt::set_peer_timeout_seconds(0); }
    loopback::SocketLibrary library;
    loopback::Watchdog watchdog;
};

TEST_F(ConnectionOptions, AnAcceptedTerminalGetsTheProbesAndTheUserTimeout)
{
    rt::set_peer_timeout_seconds(3);
    const loopback::Bound bound = loopback::bind_loopback();
    const int port = bound.port;
    // Binding served only to find a free port. The socket is closed so that accept() can take the
    // port itself.
    rt::CLOSESOCKET(bound.socket);
    std::thread terminal([port] {
        rt::Value s(-1);
        // The terminal may start before the server listens, so it retries up to 500 times with 10
        // ms between attempts, about 5 seconds in all.
        for (int attempt = 0; attempt < 500 && loopback::failed(s); ++attempt) {
            s = loopback::connect_loopback(port);
            if (loopback::failed(s))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        rt::Value piece;
        rt::RECV(s, &piece, 1);  // until the server closes
        rt::CLOSESOCKET(s);
    });
    rt::Connection connection;
    ASSERT_TRUE(connection.accept(rt::Value(port)));
    // The options have to be read while the socket is still open, so this comes before the
    // disconnect.
    const Options o = options_of(static_cast<int>(connection.socket().number()));
    // The disconnect must come before the join: the terminal waits in RECV until the server
    // closes, so joining first would wait forever.
    connection.disconnect();
    terminal.join();
    EXPECT_EQ(o.keep_alive, 1);
    EXPECT_EQ(o.idle, 1);
    EXPECT_EQ(o.interval, 1);
    EXPECT_EQ(o.probes, 2);
    EXPECT_EQ(o.user_timeout, 3000u);
    EXPECT_EQ(o.no_delay, 1);
}

TEST_F(ConnectionOptions, AnAdoptedTcpConnectionGetsThemTooAndNoBoundSetsNone)
{
    // The run without a bound comes second, so it also shows that a new connection keeps nothing
    // of the earlier 120 seconds.
    for (const int seconds : {120, 0}) {
        SCOPED_TRACE(seconds);
        rt::set_peer_timeout_seconds(seconds);
        const loopback::Bound listener = loopback::listen_loopback();
        // One thread can do both ends, because the system completes the connection in the
        // listener's queue before ACCEPT is called.
        const rt::Value client = loopback::connect_loopback(listener.port);
        rt::Value peer;
        const rt::Value accepted = rt::ACCEPT(listener.socket, &peer);
        rt::CLOSESOCKET(listener.socket);
        rt::Connection connection;
        connection.adopt(static_cast<rt::Connection::Socket>(accepted.number()));
        const Options o = options_of(static_cast<int>(accepted.number()));
        // Expected with and without a bound; only the probes and the user timeout depend on the
        // bound.
        EXPECT_EQ(o.no_delay, 1);
        if (seconds > 0) {
            EXPECT_EQ(o.keep_alive, 1);
            EXPECT_EQ(o.idle, 60);
            EXPECT_EQ(o.interval, 15);
            EXPECT_EQ(o.probes, 4);
            EXPECT_EQ(o.user_timeout, 120000u);
        } else {
            EXPECT_EQ(o.keep_alive, 0);
            EXPECT_EQ(o.user_timeout, 0u);
        }
        // This ends the adopted side; the test itself closes only the client's end.
        connection.disconnect();
        rt::CLOSESOCKET(client);
    }
}

TEST_F(ConnectionOptions, AnAdoptedSocketPairTakesNoTcpOptionsAndNoNote)
{
    rt::set_peer_timeout_seconds(3);
    int ends[2] = {-1, -1};
    // A Unix socket pair has no TCP layer, so the TCP options do not apply. Adopting it must print
    // nothing to stderr, even with a bound set.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ::testing::internal::CaptureStderr();
    {
        // The inner scope destroys the connection before the captured text is fetched, so anything
        // printed on the way out would be caught too.
        rt::Connection connection;
        connection.adopt(ends[0]);
        EXPECT_TRUE(connection.send_frame("frame"));
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    char got[5] = {};
    // MSG_WAITALL waits for all five bytes, as a stream may deliver fewer at a time. They can
    // still be read after the sender is gone.
    EXPECT_EQ(::recv(ends[1], got, sizeof got, MSG_WAITALL), 5);
    ::close(ends[1]);
}

#endif

}  // namespace
