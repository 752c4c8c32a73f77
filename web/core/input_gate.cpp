/*
 * Meters a page's messages with two token buckets and parses between them, since only a parsed
 * message shows whether it is typed text.
 */
#include "input_gate.h"

#include <string>

namespace web {

InputGate::InputGate(const GatewaySettings& settings, Clock::time_point now)
    : m_messages(kMessageBoundFactor * settings.input_burst, kMessageBoundFactor * settings.input_per_second, now),
      m_actions(settings.input_burst, settings.input_per_second, now)
{
}

std::variant<PageCommand, InputRefusal> InputGate::admit(std::string_view text, Clock::time_point now)
{
    if (!m_messages.take(now)) {
        ++m_over_rate;
        return InputRefusal{{}, "more messages than the session's rate allows"};
    }
    auto read = parse_page_message(text);
    const auto* command = std::get_if<PageCommand>(&read);
    // The order matters: take() runs last, so typed text and messages that failed their checks
    // spend no action token.
    if (command && !std::holds_alternative<TypedText>(*command) && !m_actions.take(now)) {
        ++m_over_rate;
        return InputRefusal{std::string(kind_of(*command)), "more actions than the session's rate allows"};
    }
    return read;
}

}  // namespace web
