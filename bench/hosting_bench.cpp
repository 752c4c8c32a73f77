// The hosting benchmark: demo sessions served by socket activation
// (`systemd-socket-activate --accept`), a server process for each connection, with every
// figure beside its reference measured in the same run.
//
//     rtbench_hosting [--bin-dir DIR] [--server NAME] [--sessions 1,10,100,1000]
//                     [--passes N] [--cycles N] [--starts N] [--rate N] [--idle N]
//                     [--rounds N] [--exchanges N] [--socket-unit FILE]
//                     [--service-unit FILE] [memory|start|load ...]

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bench_script.h"
#include "demo_wire.h"
#include "hosting.h"
#include "socket_activator.h"
#include "wire_client.h"

namespace bench {

namespace {

const char kUsage[] =
    "usage: rtbench_hosting [--bin-dir DIR] [--server NAME] [--sessions 1,10,100,1000]\n"
    "                       [--passes N] [--cycles N] [--starts N] [--rate N] [--idle N]\n"
    "                       [--rounds N] [--exchanges N] [--socket-unit FILE]\n"
    "                       [--service-unit FILE] [memory|start|load ...]\n";

constexpr std::chrono::milliseconds kRecordPatience{30000};
// The sessions' descriptors and a margin for the benchmark's own files.
constexpr rlim_t kDescriptorMargin = 64;

[[noreturn]] void usage()
{
    std::fputs(kUsage, stderr);
    std::exit(2);
}

std::vector<int> parse_counts(const std::string& text)
{
    std::vector<int> counts;
    std::istringstream items(text);
    for (std::string item; std::getline(items, item, ',');) {
        const int n = std::atoi(item.c_str());
        if (n <= 0)
            usage();
        counts.push_back(n);
    }
    if (counts.empty())
        usage();
    return counts;
}

HostingOptions parse(int argc, char** argv)
{
    HostingOptions options;
    bool parts_given = false;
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
        else if (arg == "--server")
            options.server = value();
        else if (arg == "--socket-unit")
            options.socket_unit = value();
        else if (arg == "--service-unit")
            options.service_unit = value();
        else if (arg == "--sessions")
            options.sessions = parse_counts(value());
        else if (arg == "--passes")
            options.passes = positive();
        else if (arg == "--cycles")
            options.cycles = positive();
        else if (arg == "--starts")
            options.starts = positive();
        else if (arg == "--rate")
            options.rate = positive();
        else if (arg == "--idle")
            options.idle = positive();
        else if (arg == "--rounds")
            options.rounds = positive();
        else if (arg == "--exchanges")
            options.exchanges = positive();
        else if (arg == "memory" || arg == "start" || arg == "load") {
            if (!parts_given)
                options.parts.clear();
            parts_given = true;
            options.parts.push_back(arg);
        } else {
            usage();
        }
    }
    return options;
}

// The sessions are this process's connections: as many descriptors as the most sessions
// open at once, raised up to the hard limit.
void raise_descriptor_limit(const HostingOptions& options)
{
    int most = options.idle + 1;
    for (const int n : options.sessions)
        most = std::max(most, n);
    most = std::max(most, 2 * options.starts);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t needed = static_cast<rlim_t>(most) + kDescriptorMargin;
    if (limit.rlim_cur >= needed)
        return;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed)
        throw std::runtime_error("hosting: " + std::to_string(most) +
                                 " sessions need more descriptors than the hard limit of " +
                                 std::to_string(limit.rlim_max) + " (ulimit -Hn)");
    limit.rlim_cur = needed;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        throw std::runtime_error("hosting: cannot raise the descriptor limit");
}

}  // namespace

std::chrono::milliseconds patience_for(int count)
{
    return std::chrono::milliseconds(30000 + 100 * count);
}

Workspace::Workspace(const HostingOptions& options) : m_options(options)
{
    m_folder = std::filesystem::temp_directory_path() /
               ("rtbench-hosting-" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_folder);
}

Workspace::~Workspace()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::string Workspace::server() const
{
    return std::filesystem::absolute(std::filesystem::path(m_options.bin_dir) / m_options.server)
        .string();
}

std::string Workspace::bare() const
{
    return std::filesystem::absolute(std::filesystem::path(m_options.bin_dir) /
                                     "rtbench_activated_bare")
        .string();
}

std::string Workspace::setup_script()
{
    record();
    return (m_folder / "setup.script").string();
}

std::string Workspace::child_script()
{
    record();
    return (m_folder / "child.script").string();
}

// One session of the real server, recorded frame by frame: its set-up up to the main
// loop's command, and what it sends when the menu opens an MDI child.
void Workspace::record()
{
    if (m_recorded)
        return;
    SocketActivator activator("record", {server()}, m_folder);
    Script script;
    {
        WireClient client(activator.port(), kRecordPatience);
        std::string body;
        std::vector<std::string> setup, child;
        double frame_tid = 0;
        for (;;) {
            client.receive(body);
            setup.push_back(whole_frame(body));
            const rt::frame::DecodedBody decoded = decode(body);
            if (setup.size() == 1)
                frame_tid = decoded.message.at(2).number();
            if (decoded.flags & rt::frame::kAwaitBit)
                break;
        }
        client.send(event_frame("command", frame_tid, {rt::Value("mdichild")}));
        for (;;) {
            client.receive(body);
            child.push_back(whole_frame(body));
            if (is_reply(decode(body)))
                break;
        }
        client.send(reply_frame(rt::Value()));  // answers the main loop: the server ends
        client.close_sending();
        script.steps = {setup};
        save_script(script, (m_folder / "setup.script").string());
        script.steps.push_back(child);
        save_script(script, (m_folder / "child.script").string());
    }
    activator.wait_for_no_programs(kRecordPatience);
    m_recorded = true;
}

}  // namespace bench

int main(int argc, char** argv)
{
    const bench::HostingOptions options = bench::parse(argc, argv);
    int missed = 0;
    try {
        bench::raise_descriptor_limit(options);
        bench::Workspace workspace(options);
        std::printf("Hosting: demo sessions of %s, a process each, started by "
                    "systemd-socket-activate --accept\n",
                    workspace.server().c_str());
        std::fflush(stdout);
        for (const std::string& part : options.parts) {
            if (part == "memory")
                missed += bench::run_memory_figures(options, workspace);
            else if (part == "start")
                missed += bench::run_start_figures(options, workspace);
            else
                missed += bench::run_load_figures(options, workspace);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rtbench_hosting: %s\n", e.what());
        return 2;
    }
    std::printf("%d goal%s missed\n", missed, missed == 1 ? "" : "s");
    return missed == 0 ? 0 : 1;
}
