#include "input_gate.h"

#include <string>

namespace web {

InputGate::InputGate(const GatewaySettings& settings, Clock::time_point now)
    : m_bucket(settings.input_burst, settings.input_per_second, now)
{
}

std::variant<PageCommand, InputRefusal> InputGate::admit(std::string_view text, Clock::time_point now)
{
    if (!m_bucket.take(now)) {
        ++m_over_rate;
        return InputRefusal{{}, "more messages than the session's rate allows"};
    }
    return parse_page_message(text);
}

}  // namespace web
