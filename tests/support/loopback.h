#pragma once
// Loopback sockets for tests, made with the socket binding only, and a watchdog that ends
// the test program when a test that waits on them hangs.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "rtserver/runtime/value.h"
#include "support/time_limits.h"
#include "transport/poke_format.h"
#include "transport/socket_binding.h"

namespace loopback {

// Ends the process with a message when it is not destroyed within the time limit: a socket
// call that never returns fails the run instead of stalling it.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit = std::chrono::seconds(30))
        : m_thread([this, limit] { watch(limit * test::timeout_scale()); })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void watch(std::chrono::seconds limit)
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name =
            test ? std::string(test->test_suite_name()) + "." + test->name() : "a test";
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, limit, [this] { return m_done; }))
            return;
        std::fprintf(stderr, "watchdog: %s did not finish within %lld s\n", name.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(3);
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;  // last: starts once the members above exist
};

inline constexpr const char* kLoopbackAddress = "127.0.0.1";

// The 16-byte IPv4 address record for bind and connect.
inline std::string address_record(const rt::Value& address, int port)
{
    return rt::POKEFORMAT(rt::array(2, rt::HTONS(port), address, 0, 0), "wwlll");
}

inline std::string loopback_record(int port)
{
    return address_record(rt::INET_ADDR(kLoopbackAddress), port);
}

inline bool failed(const rt::Value& result)
{
    return result.is_number() && result.number() == -1;
}

struct Bound {
    rt::Value socket;  // -1 when no port could be had
    int port = 0;
};

// A stream socket bound to 127.0.0.1 on a free port below the ephemeral range (a test that
// connects to an ephemeral port could connect to itself). Other test programs run at the
// same time, so the search starts at a random port and goes on past ports in use.
inline Bound bind_loopback()
{
    constexpr int kFirstPort = 20000;
    constexpr int kPortCount = 12000;
    std::random_device device;
    std::mt19937 mix(device() ^ static_cast<unsigned>(
                                    std::chrono::steady_clock::now().time_since_epoch().count()));
    const int start = static_cast<int>(mix() % kPortCount);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = kFirstPort + (start + attempt) % kPortCount;
        const rt::Value s = rt::SOCKET();
        if (failed(s))
            break;
        if (rt::BIND(s, loopback_record(port)).number() == 0)
            return {s, port};
        rt::CLOSESOCKET(s);
    }
    ADD_FAILURE() << "no free loopback port";
    return {rt::Value(-1), 0};
}

// A listening socket on 127.0.0.1.
inline Bound listen_loopback()
{
    Bound b = bind_loopback();
    if (!failed(b.socket) && rt::LISTEN(b.socket).number() != 0)
        ADD_FAILURE() << "listen failed: " << rt::WSAGETLASTERROR().number();
    return b;
}

// A client socket connected to 127.0.0.1:port, or -1.
inline rt::Value connect_loopback(int port)
{
    const rt::Value s = rt::SOCKET();
    if (failed(s) || rt::CONNECT(s, loopback_record(port)).number() != 0) {
        rt::CLOSESOCKET(s);
        return rt::Value(-1);
    }
    return s;
}

// Sends every byte; false when a SEND fails.
inline bool send_all(const rt::Value& s, std::string data)
{
    while (!data.empty()) {
        const double sent = rt::SEND(s, data).number();
        if (sent <= 0)
            return false;
        data.erase(0, static_cast<std::size_t>(sent));
    }
    return true;
}

// Receives exactly `count` bytes, or fewer when the connection ends first.
inline std::string recv_exactly(const rt::Value& s, std::size_t count)
{
    std::string out;
    while (out.size() < count) {
        rt::Value piece;
        if (rt::RECV(s, &piece, static_cast<double>(count - out.size())).number() <= 0)
            break;
        out += piece.string();
    }
    return out;
}

// Starts the socket library for one test and cleans it up after.
class SocketLibrary {
public:
    SocketLibrary() { m_started = rt::WSASTARTUP().number() == 0; }
    ~SocketLibrary()
    {
        if (m_started)
            rt::WSACLEANUP();
    }
    bool started() const { return m_started; }

private:
    bool m_started = false;
};

}  // namespace loopback
