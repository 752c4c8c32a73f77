/*
 * Drives many client connections to demo servers on loopback from one thread, with a small state
 * machine for each connection. start() puts a non-blocking socket in a slot and on the epoll set;
 * poll() hands each ready slot to on_ready(), which gathers bytes, cuts them into length-prefixed
 * frames and passes each to on_frame(), where the phase advances. A session makes progress only
 * while the caller is in poll() or in a waiting method built on it. Broken sequences and failed
 * connections surface as exceptions from those same calls.
 */
#include "session_pool.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "demo_wire.h"
#include "rtserver/wire.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kEventsPerWait = 256;
constexpr std::size_t kReceiveChunk = 16 * 1024;
constexpr std::chrono::milliseconds kPollSlice{50};
constexpr const char* kFrameWindowCreation = "$RtcFrameWindow";
constexpr const char* kChildCommand = "mdichild";  // the demo's File > Create MDI Child

}  // namespace

// Owns no descriptor in the C++ sense: destroying a Session leaves fd open, so whoever drops one
// closes it first.
struct SessionPool::Session {
    // The order matters: describe() uses the phase as an index into kPhases.
    enum class Phase { Connecting, SetUp, OpeningChild, Idle, Ending };

    int fd = -1;
    int port = 0;
    Plan plan = Plan::OpenChildAndIdle;
    Phase phase = Phase::Connecting;
    Clock::time_point connect_start;
    bool first_frame_seen = false;
    // Taken from the first frame and kept to address the menu command sent when the set-up ends.
    double frame_tid = 0;
    std::string input;

    std::string describe() const
    {
        static const char* const kPhases[] = {"connecting", "in its set-up",
                                              "opening its MDI child", "idle", "ending"};
        return "a session on port " + std::to_string(port) + " " +
               kPhases[static_cast<int>(phase)];
    }
};

SessionPool::SessionPool() : m_epoch(Clock::now()), m_epoll(::epoll_create1(EPOLL_CLOEXEC))
{
    if (m_epoll < 0)
        throw std::runtime_error("sessions: no epoll");
}

SessionPool::~SessionPool()
{
    for (const auto& session : m_sessions) {
        // Slots of finished sessions hold null, and their descriptors were closed in finish().
        if (session)
            ::close(session->fd);
    }
    ::close(m_epoll);
}

void SessionPool::start(int port, Plan plan)
{
    auto session = std::make_unique<Session>();
    session->port = port;
    session->plan = plan;
    session->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (session->fd < 0)
        throw std::runtime_error(std::string("sessions: no socket: ") + std::strerror(errno));
    const int on = 1;
    ::setsockopt(session->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    session->connect_start = Clock::now();
    // On a non-blocking socket EINPROGRESS is the normal answer; the real outcome is read in
    // on_ready().
    if (::connect(session->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        // Copied before close(), which may change errno.
        const std::string reason = std::strerror(errno);
        ::close(session->fd);
        throw std::runtime_error("sessions: cannot connect to port " + std::to_string(port) +
                                 ": " + reason);
    }
    // The vector grows only when no freed slot is left, so slot numbers stay valid as epoll data
    // while a session lives.
    std::size_t slot = m_sessions.size();
    if (!m_free.empty()) {
        slot = m_free.back();
        m_free.pop_back();
    } else {
        m_sessions.emplace_back();
    }
    epoll_event event{};
    // Writability signals that the connection attempt has ended.
    event.events = EPOLLIN | EPOLLOUT;
    event.data.u64 = slot;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, session->fd, &event) != 0) {
        ::close(session->fd);
        // The slot is still null here. Were it not given back, busy() would count it for good and
        // settle() could only time out.
        m_free.push_back(slot);
        throw std::runtime_error("sessions: epoll_ctl failed");
    }
    m_sessions[slot] = std::move(session);
}

void SessionPool::open_idle(int port, int count, int in_flight, std::chrono::milliseconds patience)
{
    const auto deadline = Clock::now() + patience;
    // With count 3 and in_flight 2, two sessions start at once, poll() runs until one of them is
    // idle, and only then does the third start.
    for (int started = 0; started < count;) {
        if (busy() < static_cast<std::size_t>(in_flight)) {
            start(port, Plan::OpenChildAndIdle);
            ++started;
            continue;
        }
        if (Clock::now() > deadline)
            throw std::runtime_error("sessions: " + std::to_string(started) + " of " +
                                     std::to_string(count) + " started in time");
        poll(kPollSlice);
    }
    // The last sessions get only what is left of the patience. If that is negative, settle()
    // throws on its first pass unless nothing is busy.
    settle(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

void SessionPool::poll(std::chrono::milliseconds timeout)
{
    epoll_event events[kEventsPerWait];
    // A negative timeout is raised to 0, since epoll_wait() would take -1 as waiting without end.
    const int n = ::epoll_wait(m_epoll, events, kEventsPerWait,
                               static_cast<int>(std::max<long long>(0, timeout.count())));
    // A signal leaves n at -1, so the loop below does nothing and the caller simply polls again.
    if (n < 0 && errno != EINTR)
        throw std::runtime_error("sessions: epoll_wait failed");
    for (int i = 0; i < n; ++i)
        on_ready(static_cast<std::size_t>(events[i].data.u64), events[i].events);
}

void SessionPool::settle(std::chrono::milliseconds patience)
{
    const auto deadline = Clock::now() + patience;
    // Busy is derived from the slots: 10 slots with 2 free and 5 idle leave 3 to wait for.
    while (busy() > 0) {
        if (Clock::now() > deadline)
            throw std::runtime_error("sessions: " + std::to_string(busy()) +
                                     " still in their set-up or ending after the time allowed");
        poll(kPollSlice);
    }
}

void SessionPool::end_all(std::chrono::milliseconds patience)
{
    for (const auto& session : m_sessions) {
        // Sessions in another phase are not ended here, yet settle() below waits for them too, and
        // one that is opening its child stays open as idle.
        if (!session || session->phase != Session::Phase::Idle)
            continue;
        send(*session, reply_frame(rt::Value()));
        ::shutdown(session->fd, SHUT_WR);
        session->phase = Session::Phase::Ending;
        // Leaving the idle count makes the session busy again, which is what settle() waits on
        // until finish() frees the slot.
        --m_idle;
    }
    settle(patience);
}

void SessionPool::on_ready(std::size_t slot, unsigned events)
{
    Session& session = *m_sessions.at(slot);
    // SO_ERROR holds the result of the pending connect. Without EPOLLOUT the attempt is not over,
    // so nothing is read yet.
    if (session.phase == Session::Phase::Connecting) {
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(session.fd, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0)
            throw std::runtime_error("sessions: cannot connect to port " +
                                     std::to_string(session.port) + ": " + std::strerror(error));
        if (!(events & EPOLLOUT))
            return;
        session.phase = Session::Phase::SetUp;
        epoll_event event{};
        // EPOLLOUT is dropped because a connected socket is nearly always writable: epoll would
        // report it each time and poll() would spin instead of waiting.
        event.events = EPOLLIN;
        event.data.u64 = slot;
        ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, session.fd, &event);
    }
    char chunk[kReceiveChunk];
    for (;;) {
        const ssize_t n = ::recv(session.fd, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0) {
            // End of stream is expected only after our own side was shut down. finish() destroys
            // the session behind the reference, hence the return straight after it.
            if (n == 0 && session.phase == Session::Phase::Ending) {
                finish(slot);
                return;
            }
            throw std::runtime_error("sessions: the server closed " + session.describe());
        }
        session.input.append(chunk, static_cast<std::size_t>(n));
    }
    std::size_t at = 0;
    // Handles each complete frame and leaves a partial one for the next read. If the length field
    // takes 4 bytes and announces 10, then 12 buffered bytes wait, while 20 give one frame and
    // leave 6.
    while (session.input.size() - at >= rt::frame::kLengthFieldSize) {
        const std::uint32_t length =
            rt::frame::read_le32(std::string_view(session.input).substr(at));
        if (session.input.size() - at - rt::frame::kLengthFieldSize < length)
            break;
        on_frame(session, session.input.substr(at + rt::frame::kLengthFieldSize, length));
        at += rt::frame::kLengthFieldSize + length;
    }
    session.input.erase(0, at);
    // An idle session expects no more input, so the buffer its set-up needed is given back.
    if (session.phase == Session::Phase::Idle)
        session.input.shrink_to_fit();
}

void SessionPool::on_frame(Session& session, const std::string& body)
{
    using Phase = Session::Phase;
    const bool awaits = rt::frame::read_le32(body) & rt::frame::kAwaitBit;
    switch (session.phase) {
    // on_ready() leaves Connecting before it reads, so in practice frames arrive here in SetUp.
    case Phase::Connecting:
    case Phase::SetUp:
        // For a pool created at 10.0 s, a connect() at 12.5 s and a first frame at 12.9 s, the
        // entry is 2.5 and 0.4.
        if (!session.first_frame_seen) {
            using Seconds = std::chrono::duration<double>;
            m_start_times.push_back(
                {session.port, Seconds(session.connect_start - m_epoch).count(),
                 Seconds(Clock::now() - session.connect_start).count()});
            session.first_frame_seen = true;
            const rt::Value& message = decode(body).message;
            if (message.at(1) != rt::Value(kFrameWindowCreation))
                throw std::runtime_error("sessions: the first frame is not the frame window's "
                                         "creation");
            session.frame_tid = message.at(2).number();
        }
        if (!awaits)
            return;
        // The main loop's command: the set-up is over.
        if (session.plan == Plan::OpenChildAndIdle) {
            // The main loop's command stays unanswered on purpose: the session idles inside it
            // until end_all() sends the reply.
            send(session, event_frame(std::string(rt::kCommandEvent), session.frame_tid,
                                      {rt::Value(kChildCommand)}));
            session.phase = Phase::OpeningChild;
        } else {
            send(session, reply_frame(rt::Value()));
            ::shutdown(session.fd, SHUT_WR);
            session.phase = Phase::Ending;
        }
        return;
    case Phase::OpeningChild:
        if (awaits)
            throw std::runtime_error("sessions: opening an MDI child awaited an answer");
        // Frames that are not the reply, such as those that build the child, are passed over.
        if (is_reply(decode(body))) {
            session.phase = Phase::Idle;
            ++m_idle;
        }
        return;
    case Phase::Idle:
        throw std::runtime_error("sessions: an idle session got a frame");
    case Phase::Ending:
        return;
    }
}

void SessionPool::send(Session& session, const std::string& frame)
{
    // Loops because send() may take only part of the frame. MSG_NOSIGNAL turns a closed peer into
    // an error here instead of a SIGPIPE that would end the process.
    std::size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t n =
            ::send(session.fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)  // a frame this small fits in any socket's buffer: no waiting here
            throw std::runtime_error("sessions: send failed on " + session.describe());
        sent += static_cast<std::size_t>(n);
    }
}

void SessionPool::finish(std::size_t slot)
{
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_sessions[slot]->fd, nullptr);
    ::close(m_sessions[slot]->fd);
    // m_idle is left alone: a session that gets here is Ending and was already taken off that
    // count, or never was on it.
    m_sessions[slot].reset();
    m_free.push_back(slot);
}

}  // namespace bench
