#pragma once
// The events that the server answers with a "return", by the names of rtserver/wire.h,
// which the server dispatches by too. It is sent every event an object registered, but it
// answers only these and ignores the rest, so a terminal waits for a reply to these alone.

#include <string_view>

#include "rtserver/wire.h"

namespace rt::client {

using rt::kClickEvent;
using rt::kCloseEvent;
using rt::kCommandEvent;

inline constexpr const auto& kAnsweredEvents = rt::kKnownEvents;

// True for an event name (without "event:") that the server answers.
constexpr bool server_answers(std::string_view event_name)
{
    return rt::is_known_event(event_name);
}

}  // namespace rt::client
