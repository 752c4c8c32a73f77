#pragma once
// One hostile session on the gateway beside the honest ones, on a thread of its own from a
// loopback address of its own, until it is destroyed. The hostile servers are
// rtbench_hostile's orders: the order is left in a file that the next server connection
// takes (see hostile_server.cpp), so honest sessions keep the demo behind the same rtweb.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace bench {

enum class HostileKind {
    Reloader,     // a page that asks the demo for MDI children at the rate allowed, and reloads
    HugeFrame,    // a server: a frame header past the largest body, then a flood of bytes
    Destroys,     // a server: many labels, destroyed one "Destroy" at a time
    Boxes,        // a server: many boxes waiting on a dialog that it then destroys
    Shows,        // a server: a burst of "Show" frames, its page reading
    PendingHolder,  // an address holding idle and half-request connections, reconnecting
    AttachFlood,  // a client sending `attach {}` as fast as it can
};

inline constexpr HostileKind kHostileKinds[] = {
    HostileKind::Reloader, HostileKind::HugeFrame,     HostileKind::Destroys,   HostileKind::Boxes,
    HostileKind::Shows,    HostileKind::PendingHolder, HostileKind::AttachFlood,
};

// The kind's short name, for the figure's line, and what it does.
const char* name_of(HostileKind kind);
const char* describe(HostileKind kind);

struct HostileSetting {
    int gateway_port = 0;
    std::filesystem::path order_file;  // the file rtbench_hostile takes its order from
    std::chrono::milliseconds watchdog{15000};
    // The processor of the hostile side (its thread and its server), apart from the
    // benchmark's and the servers', so that what it does is felt through the gateway alone.
    std::optional<int> cpu;
};

class HostileSession {
public:
    // Starts it; for a hostile server, returns once its server has taken the order.
    // std::runtime_error when it cannot start.
    HostileSession(HostileKind kind, const HostileSetting& setting);
    // Stops it: the thread told, its server (if any) killed, the thread joined.
    ~HostileSession();
    HostileSession(const HostileSession&) = delete;
    HostileSession& operator=(const HostileSession&) = delete;

    // What it did so far, in a few words ("12 reloads, a snapshot of 340 objects").
    std::string summary() const;

private:
    void run();
    void read_its_page();
    void reload();
    void hold_pending();
    void flood_attach();
    void note(const std::string& end);
    void wait_for_its_server();

    HostileKind m_kind;
    HostileSetting m_setting;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_actions{0};  // messages read, reloads, connections or attaches
    std::atomic<long> m_objects{0};  // the reloader's last snapshot; the flood's sessions
    pid_t m_server = -1;
    mutable std::mutex m_end_lock;
    std::string m_end;  // how it ended, when it did
    std::thread m_thread;
};

}  // namespace bench
