#pragma once
// The round trip of a click on the demo's frame until its message box is shown: from the
// page through the gateway to the server and back, beside the same from the client library
// straight to the server (and through a plain relay, the control). Samples alternate
// between the sides, one of each at a time in turns of which goes first, over several
// sessions of each side in rotation, with a pause after each sample that keeps every page
// within the gateway's bound on the page's rate.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "web_direct_terminal.h"
#include "web_page.h"

namespace bench {

// A page attached to a new session, its demo set up.
struct GatewaySession {
    std::unique_ptr<WebPage> page;
    std::int64_t frame_tid = 0;
    std::string token;  // for a page that comes back to it
    int gateway_port = 0;
    std::chrono::milliseconds watchdog{0};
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

// What a sample does: a click until its message box is shown (which is then answered),
// File > Create MDI Child until the child is shown (the demo's answer of many frames: the
// child, its row, two buttons and an edit, each created and added), or a fresh page's
// attach with the session's token until its snapshot comes (the page before it taken over;
// the gateway's side only: a terminal has no such exchange).
enum class Exchange { ClickWithBox, OpenChild, Reattach };

// One way of making the round trip, over sessions in rotation.
class RoundTripSide {
public:
    virtual ~RoundTripSide() = default;
    // One round trip on the next session in turn, in seconds.
    virtual double sample() = 0;
};

class GatewaySide final : public RoundTripSide {
public:
    GatewaySide(std::vector<GatewaySession>& sessions, Exchange exchange)
        : m_sessions(sessions), m_exchange(exchange)
    {
    }
    double sample() override;

private:
    std::vector<GatewaySession>& m_sessions;
    Exchange m_exchange;
    std::size_t m_turn = 0;
};

class DirectSide final : public RoundTripSide {
public:
    DirectSide(std::vector<std::unique_ptr<DirectTerminal>>& terminals, Exchange exchange)
        : m_terminals(terminals), m_exchange(exchange)
    {
    }
    double sample() override;

private:
    std::vector<std::unique_ptr<DirectTerminal>>& m_terminals;
    Exchange m_exchange;
    std::size_t m_turn = 0;
};

// `samples` of each side, one of each in a turn, which side goes first rotating from turn
// to turn, with `pause` after each sample; the figures of each side in the order given.
std::vector<Latencies> compare_round_trips(const std::vector<RoundTripSide*>& sides, int samples,
                                           std::chrono::microseconds pause);

}  // namespace bench
