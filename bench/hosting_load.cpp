// Load: the event round trip of one session (the demo's click with its awaited box) while
// a thousand other sessions are open and idle, against the same with none open. Opening a
// thousand sessions takes seconds, so each round times one batch in each state, the
// state's order alternating between rounds.

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "demo_wire.h"
#include "hosting.h"
#include "ratio.h"
#include "session_pool.h"
#include "socket_activator.h"
#include "wire_client.h"

namespace bench {

namespace {

constexpr double kGoal = 0.95;
constexpr int kInFlight = 32;
constexpr int kWarmUpExchanges = 200;
constexpr int kIdOk = 1;  // the box's OK button
constexpr std::chrono::milliseconds kPatience{30000};
// Quiet after the idle sessions opened or ended, so that no batch times what their start or
// end left to the kernel and to systemd-socket-activate (reaping, freeing).
constexpr std::chrono::milliseconds kSettle{500};

// As in the wire figures, the client runs on one processor and the measured server on
// another: left to the scheduler, where a server happens to run moves a round trip more
// than anything measured here. The idle sessions run wherever the scheduler puts them.
class Pinning {
public:
    Pinning()
    {
        ::sched_getaffinity(0, sizeof m_allowed, &m_allowed);
        for (int cpu = 0; cpu < CPU_SETSIZE && server < 0; ++cpu) {
            if (CPU_ISSET(cpu, &m_allowed))
                (client < 0 ? client : server) = cpu;
        }
        if (server < 0)
            throw std::runtime_error("load: needs two processors");
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(client, &one);
        if (::sched_setaffinity(0, sizeof one, &one) != 0)
            throw std::runtime_error("load: cannot choose a processor");
    }
    ~Pinning() { ::sched_setaffinity(0, sizeof m_allowed, &m_allowed); }
    Pinning(const Pinning&) = delete;
    Pinning& operator=(const Pinning&) = delete;

    int client = -1;
    int server = -1;

private:
    cpu_set_t m_allowed;
};

// The demo's click on its frame: the click, the box it awaits, the answer, the reply.
class ClickExchange {
public:
    explicit ClickExchange(WireClient& client) : m_client(client)
    {
        std::string body;
        for (;;) {  // the set-up, up to the main loop's command
            m_client.receive(body);
            const rt::frame::DecodedBody decoded = decode(body);
            if (m_frame_tid == 0)
                m_frame_tid = decoded.message.at(2).number();
            if (decoded.flags & rt::frame::kAwaitBit)
                break;
        }
        m_click = event_frame("lclick", m_frame_tid);
        m_answer = reply_frame(rt::Value(kIdOk));
        // Counted once with decoding, so that the timed exchanges only count frames.
        m_client.send(m_click);
        m_frames_to_box =
            frames_until([](const auto& d) { return (d.flags & rt::frame::kAwaitBit) != 0; });
        m_client.send(m_answer);
        m_frames_to_reply = frames_until([](const auto& d) { return is_reply(d); });
    }

    void run(int exchanges)
    {
        for (int i = 0; i < exchanges; ++i) {
            m_client.send(m_click);
            for (std::size_t k = 0; k < m_frames_to_box; ++k)
                m_client.receive(m_body);
            m_client.send(m_answer);
            for (std::size_t k = 0; k < m_frames_to_reply; ++k)
                m_client.receive(m_body);
        }
    }

    // Answers the main loop: the server ends.
    void end()
    {
        m_client.send(reply_frame(rt::Value()));
        m_client.close_sending();
    }

private:
    template <class Last>
    std::size_t frames_until(Last last)
    {
        for (std::size_t n = 1;; ++n) {
            m_client.receive(m_body);
            if (last(decode(m_body)))
                return n;
        }
    }

    WireClient& m_client;
    double m_frame_tid = 0;
    std::string m_click, m_answer, m_body;
    std::size_t m_frames_to_box = 0, m_frames_to_reply = 0;
};

double median_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Each round times a batch in each state: the first state's, then the second's. The order
// alternates between rounds, so that a drift of the machine favours neither.
struct Rounds {
    std::vector<double> first, second;  // seconds of each round's batches

    Ratio ratio() const
    {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < first.size(); ++i)
            ratios.push_back(first[i] / second[i]);
        Ratio r;
        r.median = median_of(ratios);
        r.low = *std::min_element(ratios.begin(), ratios.end());
        r.high = *std::max_element(ratios.begin(), ratios.end());
        return r;
    }
};

// `enter` goes from the first state to the second, `leave` back.
template <class Batch, class Enter, class Leave>
Rounds alternate(int rounds, Batch batch, Enter enter, Leave leave)
{
    Rounds result;
    for (int round = 0; round < rounds; ++round) {
        double first = 0, second = 0;
        if (round % 2 == 0) {
            first = batch();
            enter();
            second = batch();
            leave();
        } else {
            enter();
            second = batch();
            leave();
            first = batch();
        }
        result.first.push_back(first);
        result.second.push_back(second);
    }
    return result;
}

}  // namespace

int run_load_figures(const HostingOptions& options, Workspace& workspace)
{
    // Started before the pinning, so that the idle sessions may run anywhere.
    SocketActivator idle_host("load-idle", {workspace.server()}, workspace.folder());
    Pinning pinning;
    SocketActivator measured_host("load-measured", {workspace.server()}, workspace.folder(),
                                  pinning.server);
    std::printf("Load: one session's event round trip (the demo's click with its awaited box) "
                "with %d idle sessions open / with none\n"
                "  (client on processor %d, the measured server on processor %d; %d exchanges a "
                "batch)\n",
                options.idle, pinning.client, pinning.server, options.exchanges);
    Rounds measured, control;
    double opening = 0;
    {
        WireClient client(measured_host.port(), kPatience);
        ClickExchange exchange(client);
        exchange.run(kWarmUpExchanges);
        SessionPool pool;
        const auto open = [&] {
            opening += seconds_of([&] {
                pool.open_idle(idle_host.port(), options.idle, kInFlight,
                               patience_for(options.idle));
            });
            std::this_thread::sleep_for(kSettle);
        };
        const auto close = [&] {
            pool.end_all(patience_for(options.idle));
            idle_host.wait_for_no_programs(patience_for(options.idle));
            std::this_thread::sleep_for(kSettle);
        };
        const auto pause = [] { std::this_thread::sleep_for(kSettle); };
        const auto batch = [&] { return seconds_of([&] { exchange.run(options.exchanges); }); };
        measured = alternate(options.rounds, batch, open, close);
        // The method's own spread: the same rounds with no sessions opened.
        control = alternate(options.rounds, batch, pause, pause);
        exchange.end();
    }
    measured_host.wait_for_no_programs(kPatience);
    const Ratio ratio = measured.ratio();
    const bool met = ratio.median >= kGoal;
    print_figure("round trip, " + std::to_string(options.idle) + " idle open / none open", ratio,
                 ">= 0.95", met);
    std::printf("    %.1f us per exchange with them, %.1f us without (medians of %d rounds); "
                "opening %d sessions took %.2f s\n",
                median_of(measured.second) / options.exchanges * 1e6,
                median_of(measured.first) / options.exchanges * 1e6, options.rounds,
                options.idle, opening / options.rounds);
    print_figure("  the same with none opened (no goal)", control.ratio(), "-", true);
    return met ? 0 : 1;
}

}  // namespace bench
