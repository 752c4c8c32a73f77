#pragma once
// Many demo sessions driven from one thread: non-blocking connections on one epoll set,
// each carried through the demo's set-up (up to the main loop's command, which awaits an
// answer) and then either kept idle with one MDI child opened through the menu, or ended
// at once. An idle session costs this process a socket and a few hundred bytes, so that a
// thousand of them hardly move the host's figures.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace bench {

enum class Plan {
    // The set-up, then the menu's "Create MDI Child" and its reply; then idle until
    // end_all().
    OpenChildAndIdle,
    // The set-up, then the main loop answered at once: the server ends.
    EndAfterSetup,
};

// When a session's first frame came.
struct StartTime {
    int port = 0;
    double connected = 0;  // when its connect() began, in seconds since the pool's creation
    double seconds = 0;    // from then to its first frame
};

class SessionPool {
public:
    SessionPool();
    // Closes every connection left.
    ~SessionPool();
    SessionPool(const SessionPool&) = delete;
    SessionPool& operator=(const SessionPool&) = delete;

    // Connects a new session to 127.0.0.1:port without waiting.
    void start(int port, Plan plan);
    // Opens `count` sessions on the port, at most `in_flight` of them in their set-up at
    // once, and returns when each is idle (std::runtime_error after `patience`).
    void open_idle(int port, int count, int in_flight, std::chrono::milliseconds patience);
    // Handles what has arrived, waiting at most `timeout` for it. std::runtime_error when
    // a server breaks the demo's sequence or closes a session that was not ending.
    void poll(std::chrono::milliseconds timeout);
    // Until no session is in its set-up or ending (std::runtime_error after `patience`).
    void settle(std::chrono::milliseconds patience);
    // Ends every idle session as a user's Exit would: the main loop's command answered,
    // so that the server ends with exit code 0; returns when each server has closed its
    // end of the connection.
    void end_all(std::chrono::milliseconds patience);

    std::size_t idle() const { return m_idle; }
    // Sessions in their set-up or ending.
    std::size_t busy() const { return m_sessions.size() - m_free.size() - m_idle; }
    // The first-frame times of the sessions started so far, in order of arrival.
    const std::vector<StartTime>& start_times() const { return m_start_times; }

private:
    struct Session;
    void on_ready(std::size_t slot, unsigned events);
    void on_frame(Session& session, const std::string& body);
    void send(Session& session, const std::string& frame);
    void finish(std::size_t slot);

    std::chrono::steady_clock::time_point m_epoch;
    int m_epoll = -1;
    std::vector<std::unique_ptr<Session>> m_sessions;  // by slot; null when free
    std::vector<std::size_t> m_free;
    std::size_t m_idle = 0;
    std::vector<StartTime> m_start_times;
};

}  // namespace bench
