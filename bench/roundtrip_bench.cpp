// The wire figures. One client drives the real server (rtbench_server) and, for each kind
// of exchange, a bare server (rtbench_bare) that sends the very frames the real server sent
// when the exchange was recorded. Both receive frames alike (length, then body), both send
// each frame with one send, both run as processes of the same build, so the ratio is what
// the server's own work costs beyond moving its bytes.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <sched.h>
#include <unistd.h>

#include "bench_script.h"
#include "benchmarks.h"
#include "demo_wire.h"
#include "rtserver/client/server_under_test.h"
#include "ratio.h"
#include "rtserver/transport/frame.h"
#include "wire_client.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;
using rt::client::ServerUnderTest;

constexpr std::chrono::milliseconds kPatience{30000};
// An exchange this slow has waited on a timer (Linux delays an ACK by 40 ms at least).
constexpr std::chrono::milliseconds kStalledExchange{30};

// One client frame and how many frames the server sends back before the client goes on.
struct Step {
    std::string frame;
    std::size_t replies = 0;
};

struct Workload {
    std::string name;
    std::vector<Step> steps;
    int batch = 0;  // exchanges per round, split into alternating slices
};

struct Exchanges {
    std::size_t stalled = 0;  // exchanges slower than kStalledExchange
    double slowest = 0;       // seconds
};

// The client runs on one processor and every server on another. Where a server runs beside
// its client, a round trip is a switch on one processor; where it runs on the other, a
// wake-up across processors, several times dearer on a virtual machine. Left to the
// scheduler, two servers doing the same work differed threefold on that alone.
class Placement {
public:
    Placement()
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            return;
        for (int cpu = 0; cpu < CPU_SETSIZE && m_server < 0; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed))
                continue;
            (m_client < 0 ? m_client : m_server) = cpu;
        }
        if (m_server >= 0)
            pin(m_client);
    }

    // Runs `start` with this process on the servers' processor, so that the process it
    // starts inherits it.
    template <class F>
    auto starting_server(F start)
    {
        if (m_server < 0)
            return start();
        pin(m_server);
        auto started = start();
        pin(m_client);
        return started;
    }

    std::string describe() const
    {
        if (m_server < 0)
            return "one processor for the client and the servers";
        return "client on processor " + std::to_string(m_client) + ", servers on processor " +
               std::to_string(m_server);
    }

private:
    static void pin(int cpu)
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        if (::sched_setaffinity(0, sizeof set, &set) != 0)
            throw std::runtime_error("wire: cannot choose a processor");
    }

    int m_client = -1;
    int m_server = -1;
};

class Driver {
public:
    explicit Driver(const Options& options) : m_options(options)
    {
        m_work = std::filesystem::temp_directory_path() /
                 ("rtbench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_work);
    }
    ~Driver()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_work, ignored);
    }

    std::unique_ptr<ServerUnderTest> start(const std::string& program,
                                           std::vector<std::string> arguments = {})
    {
        std::vector<std::string> command = m_options.launcher;
        command.push_back(
            std::filesystem::absolute(std::filesystem::path(m_options.bin_dir) /
                                      (program + m_options.exe_suffix))
                .string());
        for (std::string& a : arguments)
            command.push_back(std::move(a));
        return m_placement.starting_server(
            [&] { return ServerUnderTest::start_process(std::move(command), m_work.string()); });
    }

    std::string placement() const { return m_placement.describe(); }

    std::filesystem::path file(const std::string& name) const { return m_work / name; }

private:
    const Options& m_options;
    std::filesystem::path m_work;
    Placement m_placement;
};

// Reads the set-up up to the frame that awaits an answer ("#RtcMain"); the TID of the
// button captioned "nil", or 0 when the server made none.
double read_setup(WireClient& client)
{
    double nil_button = 0;
    std::string body;
    for (;;) {
        client.receive(body);
        const rt::frame::DecodedBody decoded = decode(body);
        const rt::Value& m = decoded.message;
        if (m.at(1) == rt::Value("$RtcButton") && m.at(3) == rt::Value("nil"))
            nil_button = m.at(2).number();
        if (decoded.flags & rt::frame::kAwaitBit)
            return nil_button;
    }
}

// Carries out one exchange with decoding and keeps what the server sent at each step: the
// bare server's script. A step ends with a frame that awaits an answer or is a reply.
Script record(WireClient& client, Workload& workload)
{
    Script script;
    std::string body;
    for (Step& step : workload.steps) {
        client.send(step.frame);
        std::vector<std::string> frames;
        for (;;) {
            client.receive(body);
            frames.push_back(whole_frame(body));
            const rt::frame::DecodedBody decoded = decode(body);
            if ((decoded.flags & rt::frame::kAwaitBit) || is_reply(decoded))
                break;
        }
        step.replies = frames.size();
        script.steps.push_back(std::move(frames));
    }
    return script;
}

void run_batch(WireClient& client, const Workload& workload, int exchanges, Exchanges& seen)
{
    std::string body;
    for (int i = 0; i < exchanges; ++i) {
        const auto start = Clock::now();
        for (const Step& step : workload.steps) {
            client.send(step.frame);
            for (std::size_t k = 0; k < step.replies; ++k)
                client.receive(body);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        seen.slowest = std::max(seen.slowest, seconds);
        if (seconds * 1000 > static_cast<double>(kStalledExchange.count()))
            ++seen.stalled;
    }
}

std::string describe(const Exchanges& seen)
{
    char text[96];
    std::snprintf(text, sizeof text, "slowest %.1f ms, %zu over %lld ms", seen.slowest * 1000,
                  seen.stalled, static_cast<long long>(kStalledExchange.count()));
    return text;
}

// Each round alternates this many slices of the batch between the two servers.
constexpr int kSlices = 20;

struct Timed {
    Ratio ratio;
    Exchanges subject_seen, reference_seen;
    int exchanges_per_round = 0;
};

Timed time_side_by_side(WireClient& subject, WireClient& reference, const Workload& workload,
                        const Options& options)
{
    const int slice = std::max(1, static_cast<int>(workload.batch * options.scale) / kSlices);
    Timed timed;
    run_batch(subject, workload, slice, timed.subject_seen);  // warm both up
    run_batch(reference, workload, slice, timed.reference_seen);
    timed.subject_seen = timed.reference_seen = {};
    timed.ratio = speed_ratio([&] { run_batch(subject, workload, slice, timed.subject_seen); },
                              [&] { run_batch(reference, workload, slice, timed.reference_seen); },
                              options.rounds, kSlices);
    timed.exchanges_per_round = slice * kSlices;
    return timed;
}

int compare(Driver& driver, WireClient& real, Workload& workload, double goal,
            const Options& options, bool with_control)
{
    const Script script = record(real, workload);
    const std::string script_path = driver.file(workload.name + ".script").string();
    save_script(script, script_path);
    auto bare_server = driver.start("rtbench_bare", {script_path});
    std::unique_ptr<ServerUnderTest> second_bare_server;
    int missed = 0;
    {
        WireClient bare(bare_server->port(), kPatience);
        const Timed timed = time_side_by_side(real, bare, workload, options);
        const Ratio& ratio = timed.ratio;
        char goal_text[16];
        std::snprintf(goal_text, sizeof goal_text, ">= %.2f", goal);
        const bool met = ratio.median >= goal;
        missed += met ? 0 : 1;
        print_figure(workload.name, ratio, goal_text, met);
        std::size_t frames_back = 0;
        for (const auto& frames : script.steps)
            frames_back += frames.size();
        const int n = timed.exchanges_per_round;
        std::printf("    %.1f us per exchange (bare %.1f us), %zu frames back; real: %s; bare: %s\n",
                    ratio.subject_seconds / n * 1e6, ratio.reference_seconds / n * 1e6,
                    frames_back, describe(timed.subject_seen).c_str(),
                    describe(timed.reference_seen).c_str());
        if (with_control) {
            // The method's own spread: the same bare server against a second one.
            second_bare_server = driver.start("rtbench_bare", {script_path});
            WireClient second_bare(second_bare_server->port(), kPatience);
            const Timed control = time_side_by_side(second_bare, bare, workload, options);
            print_figure("  the same, bare against bare (no goal)", control.ratio, "-", true);
            second_bare.close_sending();
        }
        bare.close_sending();
    }
    if (bare_server->wait_for_exit() != 0 ||
        (second_bare_server && second_bare_server->wait_for_exit() != 0))
        throw std::runtime_error("wire: a bare server did not end cleanly");
    return missed;
}

// Heap bytes per button, from the server that counts operator new (rtbench_memory_server).
int measure_button_memory(Driver& driver)
{
    auto server = driver.start("rtbench_memory_server");
    double bytes = 0;
    {
        WireClient client(server->port(), kPatience);
        read_setup(client);
        client.send(event_frame("command", 1, {rt::Value("buttons")}));
        std::string body;
        for (;;) {
            client.receive(body);
            const rt::frame::DecodedBody decoded = decode(body);
            if (!is_reply(decoded))
                continue;
            const rt::Value figure = decoded.message.at(2);
            if (!figure.is_number())
                throw std::runtime_error("wire: \"buttons\" gave no figure");
            bytes = figure.number();
            break;
        }
        client.send(reply_frame(rt::Value()));  // answers "#RtcMain": the server ends
        client.close_sending();
    }
    if (server->wait_for_exit() != 0)
        throw std::runtime_error("wire: the memory server did not end with exit code 0");
    const bool met = bytes <= 256;
    std::printf("  %-44s %-26.0f goal %-8s %s\n", "heap bytes per created button", bytes,
                "<= 256", met ? "met" : "MISSED");
    return met ? 0 : 1;
}

}  // namespace

int run_wire_benchmarks(const Options& options)
{
    const bool wine = !options.launcher.empty();
    const std::string under = wine ? " (both under " + options.launcher.front() + ")" : "";
    std::printf("Wire%s: the real server against a bare server that moves the same frames\n",
                under.c_str());
    Driver driver(options);
    std::printf("  (%s)\n", driver.placement().c_str());
    auto real_server = driver.start("rtbench_server");
    int missed = 0;
    {
        WireClient real(real_server->port(), kPatience);
        const double nil_button = read_setup(real);
        if (nil_button == 0)
            throw std::runtime_error("wire: the server made no \"nil\" button");
        const double round_trip_goal = wine ? 0.9 : 0.97;
        std::vector<Workload> workloads = {
            {"event round trip (callback returns nil)", {{event_frame("lclick", nil_button)}}, 2000},
            {"demo click with its awaited box",
             {{event_frame("lclick", 1)}, {reply_frame(rt::Value(1))}},
             1000},
            {"burst: the layout test's 53 frames and reply",
             {{event_frame("command", 1, {rt::Value("layout")})}},
             100},
        };
        missed += compare(driver, real, workloads[0], round_trip_goal, options, true);
        missed += compare(driver, real, workloads[1], round_trip_goal, options, false);
        if (!wine)
            missed += compare(driver, real, workloads[2], 0.9, options, false);
        real.send(reply_frame(rt::Value()));  // answers "#RtcMain": the server ends
        real.close_sending();
    }
    if (real_server->wait_for_exit() != 0)
        throw std::runtime_error("wire: the real server did not end with exit code 0");
    if (!wine)
        missed += measure_button_memory(driver);
    return missed;
}

}  // namespace bench
