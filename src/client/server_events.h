#pragma once
// The events that the server answers with a "return". It is sent every event an object
// registered, but it answers only these three and ignores the rest, so a terminal waits
// for a reply to these alone.

#include <array>
#include <string_view>

namespace rt::client {

inline constexpr std::string_view kClickEvent = "lclick";
inline constexpr std::string_view kCloseEvent = "close";
inline constexpr std::string_view kCommandEvent = "command";

inline constexpr std::array<std::string_view, 3> kAnsweredEvents{kClickEvent, kCloseEvent,
                                                                 kCommandEvent};

// True for an event name (without "event:") that the server answers.
constexpr bool server_answers(std::string_view event_name)
{
    for (std::string_view answered : kAnsweredEvents) {
        if (answered == event_name)
            return true;
    }
    return false;
}

}  // namespace rt::client
