// The web gateway's benchmark: rtweb in front of demo servers started by socket activation
// (`systemd-socket-activate --accept`, a server process per session), the page's side a
// Boost.Beast WebSocket client speaking the page's messages. Every figure is printed beside
// its goal; the reference of the round trip is measured in the same run. Last, the honest
// round trip beside one hostile session of each kind in turn (web_hostile.h), each beside
// the quiet figure of the same run.
//
//     rtbench_web [--bin-dir DIR] [--samples N] [--burst-samples N] [--sessions N]
//                 [--memory-sessions N] [--idle N] [--free-placement] [--gateway-open-files N]
//                 [--gateway-launcher PROGRAM]   (rtweb run by it: heaptrack, say)
//                 [--hostile-samples N] [--no-hostile]

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gateway_settings.h"
#include "process_figures.h"
#include "ratio.h"
#include "socket_activator.h"
#include "web_gateway_process.h"
#include "web_hostile.h"
#include "web_idle_pages.h"
#include "web_relay.h"
#include "web_round_trip.h"

namespace bench {

namespace {

const char kUsage[] =
    "usage: rtbench_web [--bin-dir DIR] [--samples N] [--burst-samples N] [--sessions N]\n"
    "                   [--memory-sessions N] [--idle N] [--free-placement] [--gateway-open-files N]\n"
    "                   [--gateway-launcher PROGRAM] [--hostile-samples N]\n"
    "                   [--no-hostile]\n";

constexpr double kRoundTripGoal = 1.3;          // the gateway's median over the direct one's
constexpr double kSessionMemoryGoal = 64 * 1024;  // bytes of rtweb per idle session
constexpr std::chrono::milliseconds kWatchdog{15000};
constexpr std::chrono::milliseconds kOpenPatience{180000};
// Pages opening at once: enough to keep the servers' start-ups overlapping.
constexpr std::size_t kPagesInFlight = 32;
// After the last page is idle, for the servers' last replies to reach the gateway.
constexpr std::chrono::milliseconds kQuiet{500};
// How long rtweb's own work with every session idle is watched: longer than the time after
// which it pings a silent page, so that every page is pinged once in it.
constexpr std::chrono::milliseconds kIdleSpell{12000};
// The gateway's grace period here: no session that waits for its page may end during a run.
constexpr const char* kGraceSeconds = "600";
// Descriptors beyond two a session: the listener, the log, the context's own.
constexpr long kDescriptorMargin = 64;
// The share of the page's rate bound the samples may use.
constexpr double kRateShare = 0.8;
constexpr double kKibibyte = 1024;
// The goal of an exchange of several messages each way: no sample over this on loopback
// (a delayed acknowledgement that Nagle's algorithm waits for is 40 ms and more).
constexpr double kExchangeGoalSeconds = 0.030;
// The honest median beside a hostile session, over the quiet one's: unchanged, within the
// spread of a run.
constexpr double kHostileMedianGoal = 1.3;
// A hostile session's head start before the honest samples beside it.
constexpr std::chrono::milliseconds kHostileLead{1000};
// Sessions beyond the honest ones: the hostile pages and those the attach flood is given
// (at most the bound of one address).
constexpr std::size_t kHostileSessions = web::kDefaultMaxSessionsPerSource + 8;
constexpr const char* kOrderFile = "hostile-order";

struct WebOptions {
    std::string bin_dir = "build/native/bin";
    int samples = 2000;         // round trips of each side
    int burst_samples = 200;    // bursts of each side (each leaves an MDI child open)
    int sessions = 10;          // sessions of each side in rotation for the round trips
    int memory_sessions = 100;  // idle sessions for the first memory figure
    int idle = 1000;            // idle sessions for the last figures
    bool free_placement = false;  // leave every process to the scheduler
    long gateway_open_files = 0;  // rtweb's soft and hard limit; 0: what its sessions need, soft
    std::string gateway_launcher;  // runs rtweb when given (its figures are then the pair's)
    int hostile_samples = 600;     // honest round trips beside each hostile session
    bool hostile = true;           // the hostile sessions' figures
};

[[noreturn]] void usage()
{
    std::fputs(kUsage, stderr);
    std::exit(2);
}

WebOptions parse(int argc, char** argv)
{
    WebOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        auto positive = [&]() {
            const int n = std::atoi(value().c_str());
            if (n <= 0)
                usage();
            return n;
        };
        if (arg == "--bin-dir")
            options.bin_dir = value();
        else if (arg == "--samples")
            options.samples = positive();
        else if (arg == "--burst-samples")
            options.burst_samples = positive();
        else if (arg == "--sessions")
            options.sessions = positive();
        else if (arg == "--memory-sessions")
            options.memory_sessions = positive();
        else if (arg == "--idle")
            options.idle = positive();
        else if (arg == "--free-placement")
            options.free_placement = true;
        else if (arg == "--gateway-open-files")
            options.gateway_open_files = positive();
        else if (arg == "--gateway-launcher")
            options.gateway_launcher = value();
        else if (arg == "--hostile-samples")
            options.hostile_samples = positive();
        else if (arg == "--no-hostile")
            options.hostile = false;
        else
            usage();
    }
    if (options.memory_sessions > options.idle)
        usage();
    return options;
}

// The benchmark here, the servers and the gateway each on a processor of their own, so
// that every hop of both round trips is alike a wake-up across processors; none is chosen
// on a machine of fewer than three, or when asked not to. A fourth, where there is one,
// takes the hostile sessions' work.
struct Placement {
    std::optional<int> servers, gateway, hostile;

    explicit Placement(bool free)
    {
        if (free)
            return;
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            return;
        std::vector<int> cpus;
        for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 4; ++cpu) {
            if (CPU_ISSET(cpu, &allowed))
                cpus.push_back(cpu);
        }
        if (cpus.size() < 3)
            return;
        cpu_set_t own;
        CPU_ZERO(&own);
        CPU_SET(cpus[0], &own);
        if (::sched_setaffinity(0, sizeof own, &own) != 0)
            throw std::runtime_error("cannot choose a processor");
        servers = cpus[1];
        gateway = cpus[2];
        if (cpus.size() > 3)
            hostile = cpus[3];
        m_benchmark = cpus[0];
    }

    std::string describe() const
    {
        if (!servers)
            return "no processors chosen: the scheduler places every process";
        return "benchmark on processor " + std::to_string(m_benchmark) + ", servers on " +
               std::to_string(*servers) + ", rtweb on " + std::to_string(*gateway) + ", hostile sessions on " +
               (hostile ? std::to_string(*hostile) : std::string("the benchmark's and the servers'"));
    }

private:
    int m_benchmark = -1;
};

// This process's soft limit of open files raised to what `needed` asks (its children, the
// socket activator and the servers, inherit it); the hard limit is never raised.
void raise_open_files(long needed)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= static_cast<rlim_t>(needed))
        return;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < static_cast<rlim_t>(needed))
        throw std::runtime_error(std::to_string(needed) + " open files are past the hard limit of " +
                                 std::to_string(limit.rlim_max) + " (ulimit -Hn)");
    limit.rlim_cur = static_cast<rlim_t>(needed);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        throw std::runtime_error("cannot raise the limit of open files");
}

std::string micros(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f us", seconds * 1e6);
    return text;
}

std::string kibibytes(double bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f KiB", bytes / kKibibyte);
    return text;
}

// The time a process has run on a processor and how many times it was given one, from
// /proc/PID/schedstat (its main thread: rtweb has no other).
struct RunTime {
    double seconds = 0;
    double slices = 0;
};

RunTime run_time_of(pid_t pid)
{
    std::istringstream in(read_proc_file("/proc/" + std::to_string(pid) + "/schedstat"));
    double nanoseconds = 0, waited = 0;
    RunTime run;
    if (!(in >> nanoseconds >> waited >> run.slices))
        throw std::runtime_error("cannot read the schedstat of process " + std::to_string(pid));
    run.seconds = nanoseconds / 1e9;
    return run;
}

struct RoundTripRun {
    Latencies gateway, direct, relayed;
    RunTime rtweb;  // rtweb's share of one gateway sample
    RunTime relay;  // the relay's share of one relayed sample
    int samples = 0;
};

RoundTripRun time_round_trips(std::vector<GatewaySession>& pages,
                              std::vector<std::unique_ptr<DirectTerminal>>& direct,
                              std::vector<std::unique_ptr<DirectTerminal>>& relayed, Exchange exchange,
                              int samples, std::chrono::microseconds pause, pid_t gateway, pid_t relay)
{
    GatewaySide through_gateway(pages, exchange);
    DirectSide straight(direct, exchange);
    DirectSide through_relay(relayed, exchange);
    const RunTime gateway_start = run_time_of(gateway), relay_start = run_time_of(relay);
    const std::vector<Latencies> figures =
        compare_round_trips({&through_gateway, &straight, &through_relay}, samples, pause);
    const RunTime gateway_end = run_time_of(gateway), relay_end = run_time_of(relay);
    RoundTripRun run{figures[0], figures[1], figures[2], {}, {}, samples};
    run.rtweb = {(gateway_end.seconds - gateway_start.seconds) / samples,
                 (gateway_end.slices - gateway_start.slices) / samples};
    run.relay = {(relay_end.seconds - relay_start.seconds) / samples,
                 (relay_end.slices - relay_start.slices) / samples};
    return run;
}

// Prints the round trips and returns how many goals were missed (none without a goal).
int print_round_trips(const RoundTripRun& run, const std::string& what, bool with_goal)
{
    const double ratio = run.gateway.median / run.direct.median;
    char value[48], goal[16];
    std::snprintf(value, sizeof value, "%.2f (p99 %.2f)", ratio, run.gateway.p99 / run.direct.p99);
    std::snprintf(goal, sizeof goal, "<= %.1f", kRoundTripGoal);
    const bool met = !with_goal || ratio <= kRoundTripGoal;
    print_figure(what, value, with_goal ? goal : "-", met);
    std::snprintf(value, sizeof value, "%.2f (p99 %.2f)", run.relayed.median / run.direct.median,
                  run.relayed.p99 / run.direct.p99);
    print_figure("  control: through a plain relay / direct", value, "-", true);
    std::snprintf(value, sizeof value, "%.2f (p99 %.2f)", run.gateway.median / run.relayed.median,
                  run.gateway.p99 / run.relayed.p99);
    print_figure("  the gateway's own: gateway / relay", value, "-", true);
    auto line = [](const char* side, const Latencies& l) {
        std::printf("    %-8s median %s, p99 %s, slowest %s, %zu over 30 ms\n", side, micros(l.median).c_str(),
                    micros(l.p99).c_str(), micros(l.slowest).c_str(), l.stalled);
    };
    std::printf("    %d samples of each side, interleaved\n", run.samples);
    line("gateway", run.gateway);
    line("direct", run.direct);
    line("relayed", run.relayed);
    std::printf("    on its processor for each sample: rtweb %s, woken %.1f times; "
                "the relay %s, woken %.1f times\n",
                micros(run.rtweb.seconds).c_str(), run.rtweb.slices, micros(run.relay.seconds).c_str(),
                run.relay.slices);
    return met ? 0 : 1;
}

// "0.45/0.90/2.1 ms": the median, p99 and slowest sample.
std::string spread(const Latencies& l)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f/%.2f/%.1f ms", l.median * 1e3, l.p99 * 1e3, l.slowest * 1e3);
    return text;
}

// An exchange through the gateway alone; returns how many goals were missed.
int print_exchange(const std::string& what, const Latencies& l, int samples)
{
    const bool met = l.slowest <= kExchangeGoalSeconds;
    print_figure(what + " p50/p99/max", spread(l), "max <= 30 ms", met);
    std::printf("    %d samples, %zu over 30 ms\n", samples, l.stalled);
    return met ? 0 : 1;
}

// The honest round trip beside a hostile session against the quiet one of the same run;
// returns how many goals were missed.
int print_beside_hostile(HostileKind kind, const Latencies& with, const Latencies& quiet,
                         const std::string& summary)
{
    const bool met = with.slowest <= kExchangeGoalSeconds && with.median <= kHostileMedianGoal * quiet.median;
    char goal[48];
    std::snprintf(goal, sizeof goal, "p50 <= %.1fx, max <= 30 ms", kHostileMedianGoal);
    print_figure(std::string("  beside ") + name_of(kind) + ", p50/p99/max", spread(with), goal, met);
    std::printf("    p50 %.2f of the quiet one's; %s: %s\n", with.median / quiet.median, describe(kind),
                summary.c_str());
    return met ? 0 : 1;
}

// rtweb's memory less the memory it had before, per session; prints it and returns how many
// goals were missed.
int print_session_memory(const ProcessMemory& before, const ProcessMemory& after, int sessions)
{
    const double private_each = (after.private_bytes - before.private_bytes) / sessions;
    const double proportional_each = (after.proportional - before.proportional) / sessions;
    char what[64];
    std::snprintf(what, sizeof what, "rtweb private memory per idle session, %d", sessions);
    const bool met = private_each <= kSessionMemoryGoal;
    print_figure(what, kibibytes(private_each), "<= 64 KiB", met);
    std::printf("    PSS %s a session; rtweb in all: private %s, PSS %s, resident %s\n",
                kibibytes(proportional_each).c_str(), kibibytes(after.private_bytes).c_str(),
                kibibytes(after.proportional).c_str(), kibibytes(after.resident).c_str());
    return met ? 0 : 1;
}

// Where the growth lies: rtweb's private memory by mapping, per session, the mappings that
// grew by at least a tenth of a KiB a session.
void print_where_it_grew(const std::vector<MappingShare>& before, const std::vector<MappingShare>& after,
                         int sessions)
{
    std::printf("    where it grew (KiB a session):");
    for (const MappingShare& share : after) {
        double was = 0;
        for (const MappingShare& old : before) {
            if (old.where == share.where)
                was = old.private_bytes;
        }
        const double each = (share.private_bytes - was) / sessions / kKibibyte;
        if (each >= 0.1)
            std::printf(" %s %.1f;", share.where.c_str(), each);
    }
    std::printf("\n");
}

ProcessMemory memory_after_quiet(pid_t pid)
{
    std::this_thread::sleep_for(kQuiet);
    return read_process_memory(pid);
}

std::vector<GatewaySession> open_gateway_sessions(int port, int count)
{
    std::vector<GatewaySession> sessions;
    for (int i = 0; i < count; ++i)
        sessions.push_back(open_gateway_session(port, kWatchdog));
    return sessions;
}

void end_gateway_sessions(std::vector<GatewaySession>& sessions)
{
    for (GatewaySession& session : sessions)
        end_gateway_session(session);
    sessions.clear();
}

void check_pages(const IdlePages& pages)
{
    if (const std::string problem = pages.problem(); !problem.empty())
        throw std::runtime_error("idle pages: " + problem);
}

// The honest round trip beside one hostile session of each kind at a time, after the quiet
// one of the same run; returns how many goals were missed. The pages share the bound on
// their rate among fewer samples here: the gateway's side alone.
int run_hostile_sessions(std::vector<GatewaySession>& pages, const WebOptions& options,
                         const HostileSetting& setting, pid_t gateway)
{
    const auto pause = std::chrono::microseconds(static_cast<long long>(
        2e6 / (kRateShare * web::kDefaultInputPerSecond * options.sessions)));
    GatewaySide honest(pages, Exchange::ClickWithBox);
    std::printf("Hostile sessions: the click to its box through the gateway (%d samples, %d sessions in "
                "turn) beside one hostile session at a time, after its %lld ms head start\n",
                options.hostile_samples, options.sessions, static_cast<long long>(kHostileLead.count()));
    const Latencies quiet = compare_round_trips({&honest}, options.hostile_samples, pause).front();
    print_figure("  quiet, p50/p99/max", spread(quiet), "-", true);
    int missed = 0;
    for (const HostileKind kind : kHostileKinds) {
        HostileSession hostile(kind, setting);
        std::this_thread::sleep_for(kHostileLead);
        const Latencies with = compare_round_trips({&honest}, options.hostile_samples, pause).front();
        missed += print_beside_hostile(kind, with, quiet, hostile.summary());
        std::printf("    rtweb private %s while it ran\n", kibibytes(read_process_memory(gateway).private_bytes).c_str());
    }
    return missed;
}

int run(const WebOptions& options)
{
    const Placement placement(options.free_placement);
    const std::filesystem::path bin = std::filesystem::absolute(options.bin_dir);
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("rtbench-web-" + std::to_string(::getpid()));
    std::filesystem::create_directories(work);
    struct RemoveWork {
        std::filesystem::path folder;
        ~RemoveWork()
        {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } remove_work{work};

    const int most_sessions = options.idle + 3 * options.sessions + static_cast<int>(kHostileSessions);
    const long open_files = 2L * most_sessions + kDescriptorMargin;
    raise_open_files(open_files);
    const long gateway_open_files = options.gateway_open_files ? options.gateway_open_files : open_files;
    std::printf("Web gateway: %s in front of demo servers (%s) started by systemd-socket-activate "
                "--accept\n  (%s)\n",
                (bin / "rtweb").c_str(), (bin / "rtserver").c_str(), placement.describe().c_str());
    std::fflush(stdout);

    // Every connection gets the demo unless an order for a hostile server waits.
    const std::filesystem::path order_file = work / kOrderFile;
    SocketActivator servers("web-servers",
                            {(bin / "rtbench_hostile").string(), order_file.string(), (bin / "rtserver").string()},
                            work, placement.servers);
    const TcpRelay relay(servers.port(), placement.gateway);
    std::vector<std::string> gateway_command = {(bin / "rtweb").string(), "--server",
                                                "127.0.0.1:" + std::to_string(servers.port()), "--grace",
                                                kGraceSeconds, "--max-sessions", std::to_string(most_sessions)};
    if (!options.gateway_launcher.empty())
        gateway_command.insert(gateway_command.begin(), options.gateway_launcher);
    GatewayProcess gateway(gateway_command, work, placement.gateway, gateway_open_files,
                           options.gateway_open_files != 0);
    // Every page within the bound on its rate: two messages a gateway sample, which comes
    // every third sample, `sessions` pages in turn.
    const auto pause = std::chrono::microseconds(static_cast<long long>(
        2e6 / (3 * kRateShare * web::kDefaultInputPerSecond * options.sessions)));
    int missed = 0;

    // The round trip, through the gateway and straight to a server.
    std::vector<std::unique_ptr<DirectTerminal>> direct;
    for (int i = 0; i < options.sessions; ++i)
        direct.push_back(std::make_unique<DirectTerminal>(servers.port(), kWatchdog));
    std::vector<std::unique_ptr<DirectTerminal>> relayed;
    for (int i = 0; i < options.sessions; ++i)
        relayed.push_back(std::make_unique<DirectTerminal>(relay.port(), kWatchdog));
    std::vector<GatewaySession> pages = open_gateway_sessions(gateway.port(), options.sessions);
    std::printf("Round trip: a click on the frame until its message box is shown (%d sessions of "
                "each side in turn; the control is the client library through a relay process)\n",
                options.sessions);
    const RoundTripRun alone =
        time_round_trips(pages, direct, relayed, Exchange::ClickWithBox, options.samples, pause, gateway.pid(),
                         relay.pid());
    missed += print_round_trips(alone, "round trip, gateway / direct median", true);
    end_gateway_sessions(pages);

    // Memory per idle session: each set up with one MDI child, its page open and idle.
    const ProcessMemory before = memory_after_quiet(gateway.pid());
    const std::vector<MappingShare> mappings_before = private_by_mapping(gateway.pid());
    std::printf("Memory: rtweb's private bytes (Private_Clean + Private_Dirty of smaps_rollup) "
                "with N idle sessions, less those before (%s private, %s PSS)\n",
                kibibytes(before.private_bytes).c_str(), kibibytes(before.proportional).c_str());
    IdlePages idle(gateway.port());
    idle.open_until(static_cast<std::size_t>(options.memory_sessions), kPagesInFlight, kOpenPatience);
    const ProcessMemory some = memory_after_quiet(gateway.pid());
    missed += print_session_memory(before, some, options.memory_sessions);
    check_pages(idle);

    // Many idle sessions on one gateway: their memory, and one session's round trip.
    idle.open_until(static_cast<std::size_t>(options.idle), kPagesInFlight, kOpenPatience);
    const ProcessMemory many = memory_after_quiet(gateway.pid());
    std::printf("%d idle sessions on one gateway (%zu server processes running)\n", options.idle,
                servers.programs().size());
    missed += print_session_memory(before, many, options.idle);
    // Each session added beyond the first ones: free of what rtweb did once for its first
    // sessions and of the memory the ended ones left to be used again.
    if (options.idle > options.memory_sessions) {
        const double added = (many.private_bytes - some.private_bytes) / (options.idle - options.memory_sessions);
        const bool met = added <= kSessionMemoryGoal;
        missed += met ? 0 : 1;
        print_figure("  each added from " + std::to_string(options.memory_sessions) + " to " +
                         std::to_string(options.idle),
                     kibibytes(added), "<= 64 KiB", met);
    }
    print_where_it_grew(mappings_before, private_by_mapping(gateway.pid()), options.idle);
    std::printf("    rtweb: %d descriptors open, soft limit %lld (given %ld%s)\n", open_descriptors(gateway.pid()),
                process_soft_limit(gateway.pid(), "Max open files"), gateway_open_files,
                options.gateway_open_files ? ", and as its hard limit" : "");
    const RunTime quiet_start = run_time_of(gateway.pid());
    std::this_thread::sleep_for(kIdleSpell);
    const RunTime quiet_end = run_time_of(gateway.pid());
    const double spell = std::chrono::duration<double>(kIdleSpell).count();
    std::printf("    rtweb, the sessions idle: %s on its processor a second, woken %.0f times a second\n",
                micros((quiet_end.seconds - quiet_start.seconds) / spell).c_str(),
                (quiet_end.slices - quiet_start.slices) / spell);
    pages = open_gateway_sessions(gateway.port(), options.sessions);
    const RoundTripRun crowded =
        time_round_trips(pages, direct, relayed, Exchange::ClickWithBox, options.samples, pause, gateway.pid(),
                         relay.pid());
    missed += print_round_trips(crowded, "round trip, gateway / direct, with them", true);
    char value[48];
    std::snprintf(value, sizeof value, "%.2f", crowded.gateway.median / alone.gateway.median);
    print_figure("gateway median with them / without", value, "-", true);
    // An answer of many messages: a gateway that held back a small write until the one
    // before it was acknowledged would show here, as samples over 30 ms. Last, since each
    // sample leaves an MDI child open.
    std::printf("Burst: File > Create MDI Child until the child is shown (the child, a row, two "
                "buttons and an edit, each created and added), with them\n");
    const RoundTripRun burst = time_round_trips(pages, direct, relayed, Exchange::OpenChild,
                                                options.burst_samples, pause, gateway.pid(), relay.pid());
    print_round_trips(burst, "burst, gateway / direct median", false);
    missed += print_exchange("burst through the gateway,", burst.gateway, burst.samples);

    // Exchanges of several messages each way, where Nagle's algorithm on the browser's
    // socket would wait for a delayed acknowledgement: the burst above, and a fresh page
    // attaching to a session with a tree (the frame and its MDI children) until its snapshot.
    GatewaySide reattaching(pages, Exchange::Reattach);
    const int reattach_samples = std::max(1, options.burst_samples);
    std::printf("Attach: a fresh page's attach with the session's token until its snapshot comes "
                "(%d sessions in turn, each with %d MDI children or so), with them\n",
                options.sessions, options.burst_samples / options.sessions);
    const Latencies reattach = compare_round_trips({&reattaching}, reattach_samples, pause).front();
    missed += print_exchange("attach to snapshot,", reattach, reattach_samples);
    std::printf("    beside it, the click to its box through the gateway: p50/p99/max %s\n",
                spread(crowded.gateway).c_str());

    if (options.hostile)
        missed += run_hostile_sessions(pages, options, {gateway.port(), order_file, kWatchdog, placement.hostile},
                                       gateway.pid());
    end_gateway_sessions(pages);
    check_pages(idle);

    if (const int code = gateway.stop(); code != 0 && options.gateway_launcher.empty())
        throw std::runtime_error("rtweb ended with exit code " + std::to_string(code) + " on SIGTERM");
    return missed;
}

}  // namespace

}  // namespace bench

int main(int argc, char** argv)
{
    const bench::WebOptions options = bench::parse(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it comes, into a file too
    int missed = 0;
    try {
        missed = bench::run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rtbench_web: %s\n", e.what());
        return 2;
    }
    std::printf("%d goal%s missed\n", missed, missed == 1 ? "" : "s");
    return missed == 0 ? 0 : 1;
}
