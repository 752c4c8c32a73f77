#include "session/event_target.h"

namespace rt {

EventTarget* event_target_of(const Value& value)
{
    return value.is_object() ? dynamic_cast<EventTarget*>(value.object().get()) : nullptr;
}

}  // namespace rt
