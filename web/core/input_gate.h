#pragma once
// What one session lets in from its page: at most kMaxPageMessageBytes a message and
// messages at the settings' rate (a token bucket), each read and checked by
// parse_page_message. A message past the rate is refused without being read.
//
//     InputGate gate(settings, now);
//     auto read = gate.admit(text, now);

#include <string_view>
#include <variant>

#include "gateway_settings.h"
#include "page_input.h"
#include "token_bucket.h"

namespace web {

class InputGate {
public:
    InputGate(const GatewaySettings& settings, Clock::time_point now);

    // The message read and checked, or why not.
    [[nodiscard]] std::variant<PageCommand, InputRefusal> admit(std::string_view text,
                                                                Clock::time_point now);
    // Messages refused for the rate since the gate was made.
    std::uint64_t over_rate() const { return m_over_rate; }

private:
    TokenBucket m_bucket;
    std::uint64_t m_over_rate = 0;
};

}  // namespace web
