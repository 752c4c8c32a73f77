// Start: from a terminal's connect() to its first frame (the frame window's creation),
// for new sessions arriving at a steady rate, the real server against the bare program
// that sends the same set-up. The arrivals alternate between the two, so that the host's
// other work weighs on both alike.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hosting.h"
#include "ratio.h"
#include "session_pool.h"
#include "socket_activator.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWarmUp = 5;  // sessions for each program before the timed ones
// The two goals point opposite ways: speed is bare over server and must not fall below its limit,
// the tail is server over bare and must not rise above its limit.
constexpr double kSpeedGoal = 0.9;
constexpr double kTailGoal = 1.5;

// The nearest-rank percentile of the values.
double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    // Of 10 values, fraction 0.5 gives rank 5, the fifth smallest with no averaging; 0.99 gives
    // ceil(9.9) = 10, the largest, as does 1.0.
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * values.size()));
    // Ranks count from 1; the max keeps a fraction of 0 from wrapping the unsigned index. An empty
    // list makes at() throw.
    return values.at(std::max<std::size_t>(rank, 1) - 1);
}

struct Starts {
    std::vector<double> seconds;
    double first_connect = 0, last_frame = 0;

    // n sessions span n - 1 gaps, so one is subtracted. It needs at least two sessions, which
    // starts_of() ensures.
    double rate() const { return (seconds.size() - 1) / (last_frame - first_connect); }
};

// Picks one program's sessions out of the pool's shared list by the port they connected to,
// skipping the entries before `from`.
Starts starts_of(const std::vector<StartTime>& times, std::size_t from, int port)
{
    Starts starts;
    bool first = true;
    for (std::size_t i = from; i < times.size(); ++i) {
        const StartTime& t = times[i];
        if (t.port != port)
            continue;
        starts.seconds.push_back(t.seconds);
        if (first)
            starts.first_connect = t.connected;
        first = false;
        // A later session may get its first frame before an earlier one does, so the latest is
        // sought rather than taken from the last entry.
        starts.last_frame = std::max(starts.last_frame, t.connected + t.seconds);
    }
    if (starts.seconds.size() < 2)
        throw std::runtime_error("start: too few sessions timed");
    return starts;
}

}  // namespace

// Returns how many of the two goals were missed, 0 to 2.
int run_start_figures(const HostingOptions& options, Workspace& workspace)
{
    SocketActivator real("start-server", {workspace.server()}, workspace.folder());
    SocketActivator bare("start-bare", {workspace.bare(), workspace.setup_script()},
                         workspace.folder());
    const int ports[2] = {real.port(), bare.port()};
    SessionPool pool;
    for (int i = 0; i < 2 * kWarmUp; ++i) {
        pool.start(ports[i % 2], Plan::EndAfterSetup);
        pool.settle(patience_for(1));
    }
    // The pool's list also holds the warm-up sessions; the timed ones start at this index.
    const std::size_t timed_from = pool.start_times().size();

    // Each program gets `rate` new sessions a second: one arrival every 1 / (2 rate) s,
    // taking turns.
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / (2 * options.rate)));
    const auto begin = Clock::now();
    for (int i = 0; i < 2 * options.starts; ++i) {
        // Counted from the beginning, not from the previous arrival, so that delays don't add up:
        // at a rate of 50 the interval is 10 ms and arrival 3 is due at 30 ms, however late
        // arrival 2 was. An overdue arrival starts at once.
        const auto due = begin + i * interval;
        // The wait is spent serving the sessions already open. Rounding up turns a remainder of
        // 0.4 ms into 1 ms; rounded down it would be 0, and the loop would spin.
        for (auto now = Clock::now(); now < due; now = Clock::now())
            pool.poll(std::chrono::ceil<std::chrono::milliseconds>(due - now));
        pool.start(ports[i % 2], Plan::EndAfterSetup);
    }
    // Sessions may still be under way after the last arrival, so they are settled before their
    // times are read.
    pool.settle(patience_for(2 * options.starts));
    real.wait_for_no_programs(patience_for(options.starts));
    bare.wait_for_no_programs(patience_for(options.starts));

    const Starts of_real = starts_of(pool.start_times(), timed_from, real.port());
    const Starts of_bare = starts_of(pool.start_times(), timed_from, bare.port());
    const double real_p50 = percentile(of_real.seconds, 0.5);
    const double real_p99 = percentile(of_real.seconds, 0.99);
    const double bare_p50 = percentile(of_bare.seconds, 0.5);
    const double bare_p99 = percentile(of_bare.seconds, 0.99);
    std::printf("Start: connect to the first frame, %d new sessions of each program at %.0f a "
                "second, taking turns\n",
                options.starts, options.rate);
    std::printf("    %-10s p50 %6.2f ms  p99 %6.2f ms  slowest %6.2f ms  (%.1f sessions a second "
                "came)\n",
                options.server.c_str(), real_p50 * 1e3, real_p99 * 1e3,
                percentile(of_real.seconds, 1.0) * 1e3, of_real.rate());
    std::printf("    %-10s p50 %6.2f ms  p99 %6.2f ms  slowest %6.2f ms  (%.1f sessions a second "
                "came)\n",
                "bare", bare_p50 * 1e3, bare_p99 * 1e3, percentile(of_bare.seconds, 1.0) * 1e3,
                of_bare.rate());
    int missed = 0;
    char value[32];
    // Inverted so that higher is better: 9 ms bare against 10 ms for the server gives 0.9.
    const double speed = bare_p50 / real_p50;
    std::snprintf(value, sizeof value, "%.3f", speed);
    print_figure("start speed: bare p50 / server p50", value, ">= 0.90", speed >= kSpeedGoal);
    missed += speed >= kSpeedGoal ? 0 : 1;
    const double tail = real_p99 / bare_p99;
    std::snprintf(value, sizeof value, "%.3f", tail);
    print_figure("start p99: server / bare", value, "<= 1.50", tail <= kTailGoal);
    missed += tail <= kTailGoal ? 0 : 1;
    return missed;
}

}  // namespace bench
