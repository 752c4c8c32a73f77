#pragma once
/// @file
/// What the session needs of a remote object: the TID it travels as, and its event callback.
/// Remote objects implement this; the session loop and the marshalling never name a class.

#include <string>

#include "rtserver/runtime/value.h"

namespace rt {

/// The session's view of a remote object (see the file's description).
class EventTarget {
public:
    virtual ~EventTarget() = default;

    /// The TID under which the terminal knows the object; nil before it exists there.
    virtual Value terminal_id() const = 0;
    /// True when an event callback is set.
    virtual bool has_event_callback() const = 0;
    /// Runs the event callback with (the object, the event name, the command string or nil)
    /// and returns its result. The callback stays alive until it returns, even when it
    /// replaces itself.
    virtual Value call_event_callback(const std::string& event, const Value& argument) = 0;
};

/// The event target a value refers to, or null (for a value that is no object, or an object
/// that is no EventTarget).
EventTarget* event_target_of(const Value& value);

}  // namespace rt
