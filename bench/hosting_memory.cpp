// Memory per idle session: N sessions open at once, each after its set-up and one MDI
// child, measured as the host sees it (its memory's fall, so that the kernel's own share
// counts) and as each server process sees it (smaps), for the real server and for the
// bare program beside it. Then what bounds the sessions of one host.

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hosting.h"
#include "process_figures.h"
#include "ratio.h"
#include "session_pool.h"
#include "socket_activator.h"

namespace bench {

namespace {

constexpr double kKiB = 1024;
constexpr double kMiB = 1024 * 1024;
constexpr double kHostBytes = 24.0 * 1024 * 1024 * 1024;  // the host the goal is sized for
constexpr double kGoalBytes = 256 * 1024;
constexpr int kInFlight = 32;  // sessions in their set-up at once while opening
// Quiet before each reading, so that what the processes' start or end left to the kernel
// (freed tasks, the page allocator's per-processor lists) has settled.
constexpr std::chrono::milliseconds kSettle{500};
// Dynamic users come from the UIDs 61184 to 65519 (systemd.exec(5)).
constexpr long long kDynamicUids = 65519 - 61184 + 1;
constexpr long long kSystemdMaxConnections = 64;  // systemd.socket(5)'s default

struct Sample {
    // The medians of the cycles, in bytes per session:
    double host = 0;  // what the host lost (see measure())
    double host_low = 0, host_high = 0;  // the lowest and highest cycle's
    double mem_available = 0;  // the drop in MemAvailable, less the benchmark's own growth
    double kernel = 0;  // the growth of kernel stacks, page tables and unreclaimable slab
    double driver = 0;  // the benchmark's own growth
    double drift = 0;   // MemAvailable at the end less at the start, in bytes
    double opening = 0;  // seconds to open the sessions, the median
    ProcessMemory server;  // the mean of the servers, in the first cycle
    std::vector<MappingShare> breakdown;  // of one server
    int server_descriptors = 0;
    int activator_descriptors = 0;
};

// The free pages: MemFree and the per-processor lists, which it leaves out.
double free_bytes(const HostMemory& m)
{
    return m.free + m.per_cpu_free;
}

double kernel_bytes(const HostMemory& m)
{
    return m.kernel_stacks + m.page_tables + m.unreclaimable_slab;
}

double median_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

HostMemory quiet_host_memory()
{
    std::this_thread::sleep_for(kSettle);
    return read_host_memory();
}

// The anonymous memory of all the servers; with `sample`, their means and one server's
// breakdown into it.
double read_servers(const SocketActivator& activator, int sessions, Sample* sample)
{
    const std::vector<pid_t> servers = activator.programs();
    if (servers.size() != static_cast<std::size_t>(sessions))
        throw std::runtime_error("memory: " + std::to_string(sessions) + " sessions open, " +
                                 std::to_string(servers.size()) + " programs running");
    double anonymous = 0;
    for (const pid_t pid : servers) {
        const ProcessMemory m = read_process_memory(pid);
        anonymous += m.anonymous;
        if (!sample)
            continue;
        sample->server.resident += m.resident / sessions;
        sample->server.proportional += m.proportional / sessions;
        sample->server.private_bytes += m.private_bytes / sessions;
        sample->server.stack_private += m.stack_private / sessions;
    }
    if (sample) {
        sample->breakdown = private_by_mapping(servers.front());
        sample->server_descriptors = open_descriptors(servers.front());
        sample->activator_descriptors = open_descriptors(activator.pid());
    }
    return anonymous;
}

// Each cycle opens the sessions, reads the host with them open, ends them and reads it
// again; a growth is the reading with them open less the mean of the readings before and
// after, so that a steady drift of the host's other work cancels out, and the median of
// the cycles leaves out the cycles that a burst of that work fell into.
// What the host lost is the fall of its free pages, less what the anonymous memory of every
// other process (the benchmark's included) and the page cache grew meanwhile: compilers
// running beside the benchmark move those by hundreds of MiB in a second. So it counts
// the servers' own memory and every kernel page that the sessions took, itemised in
// /proc/meminfo or not (a process's kernel stack, page tables, the page that the kernel
// keeps for a task's TCP sends, ...).
Sample measure(const SocketActivator& activator, int sessions, int cycles)
{
    const auto patience = patience_for(sessions);
    activator.wait_for_no_programs(patience);
    HostMemory quiet = quiet_host_memory();
    const HostMemory first = quiet;
    Sample sample;
    std::vector<double> host, mem_available, kernel, driver, opening;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        SessionPool pool;
        const double own_before = own_resident_bytes();
        opening.push_back(seconds_of(
            [&] { pool.open_idle(activator.port(), sessions, kInFlight, patience); }));
        const HostMemory open = quiet_host_memory();
        const double own_growth = own_resident_bytes() - own_before;
        const double servers_anonymous =
            read_servers(activator, sessions, cycle == 0 ? &sample : nullptr);
        pool.end_all(patience);
        activator.wait_for_no_programs(patience);
        const HostMemory after = quiet_host_memory();
        const auto growth = [&](double (*of)(const HostMemory&)) {
            return of(open) - (of(quiet) + of(after)) / 2;
        };
        const double others_anonymous =
            growth([](const HostMemory& m) { return m.anonymous; }) - servers_anonymous;
        const double cache = growth([](const HostMemory& m) { return m.cache; });
        host.push_back((-growth(free_bytes) - others_anonymous - cache) / sessions);
        mem_available.push_back(
            (-growth([](const HostMemory& m) { return m.available; }) - own_growth) / sessions);
        kernel.push_back(growth(kernel_bytes) / sessions);
        driver.push_back(own_growth / sessions);
        quiet = after;
    }
    sample.host = median_of(host);
    sample.host_low = *std::min_element(host.begin(), host.end());
    sample.host_high = *std::max_element(host.begin(), host.end());
    sample.mem_available = median_of(mem_available);
    sample.kernel = median_of(kernel);
    sample.driver = median_of(driver);
    sample.opening = median_of(opening);
    sample.drift = quiet.available - first.available;
    return sample;
}

void print_row(const std::string& program, int sessions, const Sample& s)
{
    char range[32];
    std::snprintf(range, sizeof range, "%.0f..%.0f", s.host_low / kKiB, s.host_high / kKiB);
    std::printf("  %-9s %5d %7.1f %-13s %8.1f %6.1f %6.1f | %7.0f %7.1f %7.1f %5.1f | %+7.1f %5.1f "
                "%5.2f\n",
                program.c_str(), sessions, s.host / kKiB, range, s.mem_available / kKiB,
                s.kernel / kKiB, (s.server.proportional + s.kernel) / kKiB,
                s.server.resident / kKiB, s.server.proportional / kKiB,
                s.server.private_bytes / kKiB, s.server.stack_private / kKiB, s.drift / kMiB,
                s.driver / kKiB, s.opening);
    std::fflush(stdout);
}

void print_breakdown(const Sample& s)
{
    std::printf("  Where one server's private memory lies (KiB private, of KiB resident):\n");
    std::vector<MappingShare> shares = s.breakdown;
    std::stable_sort(shares.begin(), shares.end(), [](const auto& a, const auto& b) {
        return a.private_bytes > b.private_bytes;
    });
    for (const MappingShare& share : shares) {
        if (share.private_bytes > 0)
            std::printf("    %-44s %6.0f of %6.0f\n", share.where.c_str(),
                        share.private_bytes / kKiB, share.resident / kKiB);
    }
}

// The first value of `key` in a systemd unit file; empty when the file or the key is missing.
std::string unit_setting(const std::string& path, const std::string& key)
{
    std::ifstream unit(path);
    std::string line;
    while (std::getline(unit, line)) {
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return {};
}

int running_processes()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        count += !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
    }
    return count;
}

struct Limit {
    std::string what;
    long long sessions = 0;  // -1: no bound
    bool setting = false;    // an operator's setting rather than the host's
};

std::string with_commas(long long n)
{
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

void print_limits(const HostingOptions& options, const Sample& s, double per_session,
                  const SocketActivator& activator)
{
    std::vector<Limit> limits;
    limits.push_back({"memory: 24 GiB at the host figure above",
                      static_cast<long long>(kHostBytes / per_session)});
    const int running = running_processes();
    limits.push_back({"processes: kernel.pid_max " +
                          std::to_string(read_proc_number("/proc/sys/kernel/pid_max")) +
                          ", less the " + std::to_string(running) + " running",
                      read_proc_number("/proc/sys/kernel/pid_max") - running});
    limits.push_back({"processes: kernel.threads-max",
                      read_proc_number("/proc/sys/kernel/threads-max")});
    rlimit processes{};
    ::getrlimit(RLIMIT_NPROC, &processes);
    const std::string user = unit_setting(options.service_unit, "User");
    const bool dynamic = unit_setting(options.service_unit, "DynamicUser") == "yes";
    if (dynamic && user.empty()) {
        limits.push_back({"users: DynamicUser= without User=, a UID per instance", kDynamicUids,
                          true});
    } else {
        const long long nproc = processes.rlim_cur == RLIM_INFINITY
                                    ? -1
                                    : static_cast<long long>(processes.rlim_cur);
        limits.push_back({"processes of one user: ulimit -u (" +
                              (user.empty() ? std::string("one user for all")
                                            : "every instance is User=" + user) +
                              ")",
                          nproc});
    }
    const long long file_max = read_proc_number("/proc/sys/fs/file-max");
    limits.push_back({"descriptors: fs.file-max, " + std::to_string(s.server_descriptors) +
                          " a server",
                      s.server_descriptors > 0 ? file_max / s.server_descriptors : -1});
    limits.push_back({"descriptors of systemd-socket-activate: ulimit -n " +
                          std::to_string(process_soft_limit(activator.pid(), "Max open files")) +
                          ", " + std::to_string(s.activator_descriptors) +
                          " open whatever the sessions",
                      -1});
    rlimit own{};
    ::getrlimit(RLIMIT_NOFILE, &own);
    std::printf("  (descriptors of this benchmark: ulimit -n raised to %llu, hard %llu: one a "
                "session, its client side)\n",
                static_cast<unsigned long long>(own.rlim_cur),
                static_cast<unsigned long long>(own.rlim_max));
    const std::string max_connections = unit_setting(options.socket_unit, "MaxConnections");
    if (!max_connections.empty())
        limits.push_back({"the socket unit's MaxConnections= (" + options.socket_unit + ")",
                          std::atoll(max_connections.c_str()), true});
    else
        limits.push_back({"the socket unit's MaxConnections=, systemd's default",
                          kSystemdMaxConnections, true});

    std::printf("  Sessions at once that each limit allows:\n");
    const Limit* first = nullptr;
    const Limit* first_of_host = nullptr;
    for (const Limit& limit : limits) {
        if (limit.sessions < 0) {
            std::printf("    %-66s %12s\n", limit.what.c_str(), "no bound");
            continue;
        }
        std::printf("    %-66s %12s\n", limit.what.c_str(), with_commas(limit.sessions).c_str());
        if (!first || limit.sessions < first->sessions)
            first = &limit;
        if (!limit.setting && (!first_of_host || limit.sessions < first_of_host->sessions))
            first_of_host = &limit;
    }
    if (first)
        std::printf("  First: %s (%s sessions)", first->what.c_str(),
                    with_commas(first->sessions).c_str());
    if (first_of_host && first_of_host != first)
        std::printf("; of the host's own limits %s (%s)", first_of_host->what.c_str(),
                    with_commas(first_of_host->sessions).c_str());
    std::printf("\n");
}

}  // namespace

int run_memory_figures(const HostingOptions& options, Workspace& workspace)
{
    SocketActivator real("memory-server", {workspace.server()}, workspace.folder());
    SocketActivator bare("memory-bare", {workspace.bare(), workspace.child_script()},
                         workspace.folder());
    std::printf(
        "Memory per idle session (its set-up and one MDI child opened through the menu), KiB "
        "per session, the median of %d cycles\n"
        "  host: what the host lost with N sessions open, over N (lowest..highest cycle): the "
        "fall of its free pages\n"
        "    (MemFree and the per-processor lists), less the growth of the other processes' "
        "anonymous memory and of\n"
        "    the page cache, against the mean of the readings before and after;\n"
        "  MemAvail: the drop in MemAvailable alone, less the benchmark's own growth (the "
        "machine's other work moves it);\n"
        "  kernel: of the host figure, kernel stacks, page tables and unreclaimable slab; "
        "pss+k: the server's proportional\n"
        "    set and that kernel part; server: each process's smaps (resident, proportional, "
        "private, the private part of\n"
        "    its stack), the mean; drift: MemAvailable at the end less at the start (MiB); "
        "bench: the benchmark's own\n"
        "    growth; open: seconds to open the N sessions\n",
        options.cycles);
    std::printf("  %-9s %5s %7s %-13s %8s %6s %6s | %7s %7s %7s %5s | %7s %5s %5s\n", "program",
                "N", "host", "(cycles)", "MemAvail", "kernel", "pss+k", "resid.", "propor.",
                "private", "stack", "drift", "bench", "open");
    std::vector<double> at_most;  // the real server's host figure at the largest N, each pass
    std::vector<double> accounted_at_most, bare_at_most;
    Sample last_of_most;
    const int most = *std::max_element(options.sessions.begin(), options.sessions.end());
    for (int pass = 1; pass <= options.passes; ++pass) {
        if (options.passes > 1)
            std::printf("  pass %d\n", pass);
        for (const int n : options.sessions) {
            const Sample s = measure(real, n, options.cycles);
            print_row(options.server, n, s);
            const Sample b = measure(bare, n, options.cycles);
            print_row("bare", n, b);
            if (n == most) {
                at_most.push_back(s.host);
                accounted_at_most.push_back(s.server.proportional + s.kernel);
                bare_at_most.push_back(b.host);
                last_of_most = s;
            }
        }
    }
    std::printf("  reference, measured before this benchmark (100 sessions, a server): 3.48 MB "
                "resident, 278 KB proportional, 248 KB private, 132 KB of it the stack\n");
    const double host = median_of(at_most);
    char value[64];
    std::snprintf(value, sizeof value, "%.0f KiB (bare %.0f)", host / kKiB,
                  median_of(bare_at_most) / kKiB);
    const bool met = host <= kGoalBytes;
    print_figure("host memory per idle session at N = " + std::to_string(most), value,
                 "<= 256 KiB", met);
    std::sort(at_most.begin(), at_most.end());
    std::printf("    the median of %zu pass%s (%.0f to %.0f KiB); pss+k %.0f KiB\n", at_most.size(),
                at_most.size() == 1 ? "" : "es", at_most.front() / kKiB, at_most.back() / kKiB,
                median_of(accounted_at_most) / kKiB);
    std::printf("  A 24 GiB host holds %s such sessions by memory\n",
                with_commas(static_cast<long long>(kHostBytes / host)).c_str());
    print_breakdown(last_of_most);
    print_limits(options, last_of_most, host, real);
    return met ? 0 : 1;
}

}  // namespace bench
