#pragma once
// Many idle browser tabs on one gateway, driven from one thread of their own: each page,
// from a loopback address of its own as each user's browser would be, opens its
// WebSocket, attaches a new session, waits for the frame to be shown (the demo's set-up),
// opens one MDI child through the menu and then stays idle with a read pending, so that
// it answers the gateway's pings as a browser does. A page costs this process a
// socket and a few KiB.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "web_page.h"

namespace bench {

class IdlePages {
public:
    explicit IdlePages(int gateway_port);
    // Closes every page and stops the thread.
    ~IdlePages();
    IdlePages(const IdlePages&) = delete;
    IdlePages& operator=(const IdlePages&) = delete;

    // Opens pages until `total` are idle, at most `in_flight` of them opening at once;
    // std::runtime_error after `patience` or when a page meets a problem.
    void open_until(std::size_t total, std::size_t in_flight, std::chrono::milliseconds patience);
    std::size_t idle() const { return m_idle; }
    // The first problem any page met since it was opened ("" when none): a page that got
    // "lost", "ended" or "refused", or whose WebSocket ended.
    std::string problem() const;

private:
    struct Page;
    void start_one();
    void read(const std::shared_ptr<Page>& page);
    void on_message(const std::shared_ptr<Page>& page, const Json& message);
    void fail(const std::string& what);

    int m_port;
    asio::io_context m_io{1};
    asio::executor_work_guard<asio::io_context::executor_type> m_work{m_io.get_executor()};
    std::vector<std::shared_ptr<Page>> m_pages;  // touched on the thread only
    std::atomic<std::size_t> m_started{0};
    std::atomic<std::size_t> m_idle{0};
    mutable std::mutex m_problem_lock;
    std::string m_problem;
    std::thread m_thread;
};

}  // namespace bench
