#pragma once
// The hosting benchmark's parts: demo sessions started by socket activation, a process
// each, as a socket unit with Accept=yes starts them. Each part prints its figures and
// returns how many goals it missed.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct HostingOptions {
    std::string bin_dir = "build/native/bin";
    std::string server = "rtserver";  // the program served, in bin_dir
    std::string socket_unit = "deploy/systemd/rtserver.socket";  // for its MaxConnections=
    std::string service_unit = "deploy/systemd/rtserver@.service";  // for its User=
    std::vector<int> sessions = {1, 10, 100, 1000};  // memory: sessions open at once
    int passes = 1;      // memory: how many times each count is measured
    int cycles = 9;      // memory: opened and ended this many times in a pass, the median
    int starts = 200;    // start: sessions for each program
    double rate = 50;    // start: new sessions a second for each program
    int idle = 1000;     // load: idle sessions beside the measured one
    int rounds = 25;     // load: rounds, each with and without the idle sessions
    int exchanges = 3000;  // load: exchanges timed in each half of a round
    std::vector<std::string> parts = {"memory", "start", "load"};
};

// The benchmark's folder and programs.
class Workspace {
public:
    explicit Workspace(const HostingOptions& options);
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    const std::filesystem::path& folder() const { return m_folder; }
    std::string server() const;  // the served program's absolute path
    std::string bare() const;    // rtbench_activated_bare's
    // The scripts of the bare program, recorded from the real server on first use: the
    // set-up alone, and the set-up with the answer to opening an MDI child.
    std::string setup_script();
    std::string child_script();

private:
    void record();

    const HostingOptions& m_options;
    std::filesystem::path m_folder;
    bool m_recorded = false;
};

// The patience for `count` sessions to open or end.
std::chrono::milliseconds patience_for(int count);

int run_memory_figures(const HostingOptions& options, Workspace& workspace);
int run_start_figures(const HostingOptions& options, Workspace& workspace);
int run_load_figures(const HostingOptions& options, Workspace& workspace);

}  // namespace bench
