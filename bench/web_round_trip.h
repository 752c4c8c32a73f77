#pragma once
// The round trip of a click on the demo's frame until its message box is shown: from the
// page through the gateway to the server and back, beside the same from the client library
// straight to the server. Samples alternate between the two, one of each at a time in
// turns of which goes first, over several sessions of each in rotation, with a pause after
// each sample (`pause` a pair) that keeps every page within the gateway's bound on the page's rate.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "web_direct_terminal.h"
#include "web_page.h"

namespace bench {

// A page attached to a new session, its demo set up.
struct GatewaySession {
    std::unique_ptr<WebPage> page;
    std::int64_t frame_tid = 0;
};

// Opens a page on the gateway and waits until the demo has shown its frame.
GatewaySession open_gateway_session(int gateway_port, std::chrono::milliseconds watchdog);
// Ends the session as a user would: the frame's close box, the question answered Yes.
void end_gateway_session(GatewaySession& session);

struct Latencies {
    double median = 0;  // seconds
    double p99 = 0;
    double slowest = 0;
    std::size_t stalled = 0;  // samples over 30 ms: a delayed acknowledgement or a timer
};

struct RoundTrips {
    Latencies gateway, direct;
    std::size_t samples = 0;  // of each
};

RoundTrips compare_round_trips(std::vector<GatewaySession>& gateway_sessions,
                               std::vector<std::unique_ptr<DirectTerminal>>& direct_sessions, int samples,
                               std::chrono::microseconds pause);

}  // namespace bench
