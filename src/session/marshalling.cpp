#include "session/marshalling.h"

#include <algorithm>

#include "session/event_target.h"

namespace rt {

WireMessage objects_to_tids(const Value& message)
{
    if (!message.is_array())
        return {0, message};
    WireMessage out;
    const Array& original = message.array();
    const std::size_t flaggable = std::min(original.size(), frame::kMaxFlaggedElement);
    const auto is_object = [](const Value& element) { return element.is_object(); };
    if (std::none_of(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(flaggable),
                     is_object))
        return {0, message};  // nothing to replace: the message goes as it is
    Array elements = original;  // objects are replaced in a copy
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
