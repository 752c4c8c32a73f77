#pragma once
// What one session lets in from its page: at most kMaxPageMessageBytes a message, each read
// and checked by parse_page_message, at two rates (token buckets).
//
// An action (a click, a menu command, a close, an answer, the end of a run) makes the
// server work, and takes a token of the actions' bucket: the settings' input_burst, then
// input_per_second. A typed text does not: it only replaces the edit's text that the
// gateway keeps for the server to read, so only the newest one matters, and a person who
// types (or pastes, or lets the browser fill a form) must lose neither the text nor the
// click after it. The page sends an edit's newest text at most every few tenths of a
// second, and before any later action.
//
// What bounds typed text is the bucket of messages of every kind, which each message
// takes from before it is read: kMessageBoundFactor times the actions' burst and rate.
// That bounds the work of reading a page's messages (each at most kMaxPageMessageBytes,
// and a text costs its reading and one copy), and a flood past it is refused without being
// read. An honest page stays far within it: at most one text per edit before each action
// and every few tenths of a second while it types.
//
//     InputGate gate(settings, now);
//     auto read = gate.admit(text, now);

#include <cstdint>
#include <string_view>
#include <variant>

#include "gateway_settings.h"
#include "page_input.h"
#include "token_bucket.h"

namespace web {

// The messages of every kind that a page may send, as a multiple of the actions' burst
// and rate.
inline constexpr double kMessageBoundFactor = 4;

class InputGate {
public:
    InputGate(const GatewaySettings& settings, Clock::time_point now);

    // The message read and checked, or why not.
    [[nodiscard]] std::variant<PageCommand, InputRefusal> admit(std::string_view text,
                                                                Clock::time_point now);
    // Messages refused for either rate since the gate was made.
    std::uint64_t over_rate() const { return m_over_rate; }

private:
    TokenBucket m_messages;
    TokenBucket m_actions;
    std::uint64_t m_over_rate = 0;
};

}  // namespace web
