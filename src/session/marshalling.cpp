#include "session/marshalling.h"

#include "session/event_target.h"

namespace rt {

WireMessage objects_to_tids(const Value& message)
{
    if (!message.is_array())
        return {0, message};
    WireMessage out;
    Array elements = message.array();  // objects are replaced in a copy
    for (std::size_t k = 1; k <= elements.size() && k <= frame::kMaxFlaggedElement; ++k) {
        Value& element = elements[k - 1];
        if (!element.is_object())
            continue;
        const EventTarget* target = event_target_of(element);
        element = target ? target->terminal_id() : Value();
        out.flags |= 1u << k;
    }
    out.message = Value(std::move(elements));
    return out;
}

}  // namespace rt
