#include "web_round_trip.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "page_messages.h"
#include "rtserver/wire.h"

namespace bench {

namespace {

namespace messages = web::messages;
using Clock = std::chrono::steady_clock;

constexpr double kStalledSeconds = 0.030;
// Samples of each side before the timed ones, not counted.
constexpr int kWarmUp = 50;
constexpr const char* kChildCommand = "mdichild";  // the demo's File > Create MDI Child

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

Latencies latencies_of(std::vector<double> samples)
{
    Latencies figures;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    figures.median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    figures.p99 = samples[std::min(n - 1, static_cast<std::size_t>(static_cast<double>(n) * 0.99))];
    figures.slowest = samples.back();
    figures.stalled = static_cast<std::size_t>(
        samples.end() - std::upper_bound(samples.begin(), samples.end(), kStalledSeconds));
    return figures;
}

}  // namespace

GatewaySession open_gateway_session(int gateway_port, std::chrono::milliseconds watchdog)
{
    GatewaySession session;
    session.page = std::make_unique<WebPage>(gateway_port, watchdog);
    session.gateway_port = gateway_port;
    session.watchdog = watchdog;
    session.page->attach();
    session.token = session.page->wait_for(messages::kSession).at("token").get<std::string>();
    // The frame is shown last in the demo's set-up.
    const Json shown = session.page->wait_for(shows_an_object, "the frame shown");
    session.frame_tid = shown.at("tid").get<std::int64_t>();
    return session;
}

void end_gateway_session(GatewaySession& session)
{
    session.page->send({{messages::kKind, messages::kClose}, {"tid", session.frame_tid}});
    const Json box = session.page->wait_for(messages::kMessageBox);
    session.page->send({{messages::kKind, messages::kAnswer}, {"box", box.at("box")}, {"button", rt::kIdYes}});
    session.page->wait_for([](const Json& m) { return kind_of(m) == messages::kEnded; }, "\"ended\"");
    session.page.reset();
}

double GatewaySide::sample()
{
    GatewaySession& session = m_sessions.at(m_turn++ % m_sessions.size());
    if (m_exchange == Exchange::Reattach) {
        // The WebSocket opened first, as a page that loads does before it attaches.
        auto fresh = std::make_unique<WebPage>(session.gateway_port, session.watchdog);
        const auto start = Clock::now();
        fresh->attach(session.token);
        fresh->wait_for(messages::kSnapshot);
        const double seconds = seconds_since(start);
        session.page = std::move(fresh);
        return seconds;
    }
    if (m_exchange == Exchange::OpenChild) {
        const Json command = {
            {messages::kKind, messages::kCommand}, {"tid", session.frame_tid}, {"command", kChildCommand}};
        const auto start = Clock::now();
        session.page->send(command);
        session.page->wait_for(shows_an_object, "the MDI child shown");
        return seconds_since(start);
    }
    const Json click = {{messages::kKind, messages::kClick}, {"tid", session.frame_tid}};
    const auto start = Clock::now();
    session.page->send(click);
    const Json box = session.page->wait_for(messages::kMessageBox);
    const double seconds = seconds_since(start);
    session.page->send({{messages::kKind, messages::kAnswer}, {"box", box.at("box")}, {"button", rt::kIdOk}});
    session.page->wait_for(messages::kAnswered);
    return seconds;
}

double DirectSide::sample()
{
    if (m_exchange == Exchange::Reattach)
        throw std::logic_error("a terminal straight to a server has no attach");
    DirectTerminal& terminal = *m_terminals.at(m_turn++ % m_terminals.size());
    terminal.settle();
    const auto start = Clock::now();
    if (m_exchange == Exchange::OpenChild) {
        terminal.open_child_until_shown();
        return seconds_since(start);
    }
    terminal.click_until_box();
    const double seconds = seconds_since(start);
    terminal.answer_box();
    return seconds;
}

std::vector<Latencies> compare_round_trips(const std::vector<RoundTripSide*>& sides, int samples,
                                           std::chrono::microseconds pause)
{
    std::vector<std::vector<double>> seconds(sides.size());
    for (int turn = -kWarmUp; turn < samples; ++turn) {
        for (std::size_t k = 0; k < sides.size(); ++k) {
            const std::size_t side = (static_cast<std::size_t>(turn + kWarmUp) + k) % sides.size();
            const double s = sides[side]->sample();
            if (turn >= 0)
                seconds[side].push_back(s);
            // A pause after each sample, so that no sample meets what is left of the one
            // before (the server's answer to the box runs after the box is answered).
            std::this_thread::sleep_for(pause);
        }
    }
    std::vector<Latencies> figures;
    for (std::vector<double>& s : seconds)
        figures.push_back(latencies_of(std::move(s)));
    return figures;
}

}  // namespace bench
