#include "web_idle_pages.h"

#include <stdexcept>

#include "page_messages.h"

namespace bench {

namespace messages = web::messages;

namespace {

constexpr std::chrono::milliseconds kPollInterval{20};
constexpr const char* kChildCommand = "mdichild";  // the demo's File > Create MDI Child

}  // namespace

struct IdlePages::Page {
    enum class Phase { Connecting, SetUp, OpeningChild, Idle };

    explicit Page(asio::io_context& io) : ws(io) {}

    websocket::stream<tcp::socket> ws;
    beast::flat_buffer buffer;
    Phase phase = Phase::Connecting;
    std::int64_t frame_tid = 0;
    std::string outgoing;  // the message being written; kept until its write is done
};

IdlePages::IdlePages(int gateway_port) : m_port(gateway_port), m_thread([this] { m_io.run(); }) {}

IdlePages::~IdlePages()
{
    asio::post(m_io, [this] {
        for (const auto& page : m_pages) {
            beast::error_code ignored;
            page->ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
            page->ws.next_layer().close(ignored);
        }
        m_work.reset();
    });
    m_thread.join();
}

std::string IdlePages::problem() const
{
    std::lock_guard<std::mutex> hold(m_problem_lock);
    return m_problem;
}

void IdlePages::fail(const std::string& what)
{
    std::lock_guard<std::mutex> hold(m_problem_lock);
    if (m_problem.empty())
        m_problem = what;
}

void IdlePages::open_until(std::size_t total, std::size_t in_flight, std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (m_idle < total) {
        if (const std::string p = problem(); !p.empty())
            throw std::runtime_error("idle pages, " + std::to_string(m_idle) + " idle: " + p);
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("idle pages: " + std::to_string(m_idle) + " of " + std::to_string(total) +
                                     " idle in the time allowed");
        while (m_started < total && m_started - m_idle < in_flight) {
            ++m_started;
            asio::post(m_io, [this] { start_one(); });
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

void IdlePages::start_one()
{
    auto page = std::make_shared<Page>(m_io);
    // Each page from an address of its own, as each user's browser is: the gateway bounds
    // the sessions of one address.
    try {
        bind_to_source(page->ws.next_layer(), loopback_source(m_pages.size()));
    } catch (const std::exception& e) {
        return fail(std::string("a page's source address: ") + e.what());
    }
    m_pages.push_back(page);
    const tcp::endpoint gateway(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(m_port));
    page->ws.next_layer().async_connect(gateway, [this, page](beast::error_code error) {
        if (error)
            return fail("cannot connect to the gateway: " + error.message());
        page->ws.next_layer().set_option(tcp::no_delay(true));
        page->ws.async_handshake("127.0.0.1:" + std::to_string(m_port), "/session",
                                 [this, page](beast::error_code error) {
                                     if (error)
                                         return fail("the WebSocket handshake failed: " + error.message());
                                     page->ws.text(true);
                                     page->phase = Page::Phase::SetUp;
                                     page->outgoing = Json{{messages::kKind, messages::kAttach}}.dump();
                                     page->ws.async_write(asio::buffer(page->outgoing),
                                                          [this](beast::error_code error, std::size_t) {
                                                              if (error)
                                                                  fail("attach: " + error.message());
                                                          });
                                     read(page);
                                 });
    });
}

void IdlePages::read(const std::shared_ptr<Page>& page)
{
    page->ws.async_read(page->buffer, [this, page](beast::error_code error, std::size_t) {
        if (error) {
            if (error != asio::error::operation_aborted && error != asio::error::bad_descriptor)
                fail("a page's WebSocket ended: " + error.message());
            return;
        }
        std::deque<Json> batch;
        try {
            batch = page_messages_in(beast::buffers_to_string(page->buffer.data()));
        } catch (const std::exception& e) {
            return fail(std::string("a message that is no page message: ") + e.what());
        }
        page->buffer.consume(page->buffer.size());
        for (const Json& message : batch)
            on_message(page, message);
        read(page);
    });
}

void IdlePages::on_message(const std::shared_ptr<Page>& page, const Json& message)
{
    using Phase = Page::Phase;
    const std::string kind = kind_of(message);
    if (kind == messages::kRefused || kind == messages::kLost || kind == messages::kEnded ||
        kind == messages::kTakenOver)
        return fail("a page got " + message.dump());
    if (!shows_an_object(message))
        return;
    switch (page->phase) {
    case Phase::Connecting:
    case Phase::SetUp:
        // The frame is shown last in the demo's set-up; its main loop follows.
        page->frame_tid = message.at("tid").get<std::int64_t>();
        page->outgoing = Json{{messages::kKind, messages::kCommand},
                              {"tid", page->frame_tid},
                              {"command", kChildCommand}}
                             .dump();
        page->phase = Phase::OpeningChild;
        page->ws.async_write(asio::buffer(page->outgoing), [this, page](beast::error_code error, std::size_t) {
            if (error)
                fail("the MDI child's command: " + error.message());
        });
        return;
    case Phase::OpeningChild:
        page->phase = Phase::Idle;  // the MDI child is shown last when it opens
        ++m_idle;
        return;
    case Phase::Idle:
        return fail("an idle page was shown something: " + message.dump());
    }
}

}  // namespace bench
