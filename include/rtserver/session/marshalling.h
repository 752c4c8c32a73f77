#pragma once
/// @file
/// Objects in messages: on the way out, a top-level element that is an object travels as
/// its TID with its flag bit set; on the way in, a flagged element is looked up in the
/// registry. Only elements 1..31 have flag bits; objects nested deeper travel as they are.

#include <cstdint>
#include <span>
#include <string>

#include "rtserver/runtime/value.h"
#include "rtserver/session/object_registry.h"
#include "rtserver/transport/frame.h"

namespace rt {

/// The whole frame of a message: its top-level objects travel as their TIDs (nil for an
/// object that is no remote object) with their flag bits added to `flags` (the await bit, or
/// none), written into `out` in place of what it held (a buffer kept between frames spares
/// an allocation a frame).
void encode_message_frame(std::string& out, const Value& message, std::uint32_t flags);

/// The elements of a message that is not built as an array: element k is `*elements[k - 1]`.
using MessageElements = std::span<const Value* const>;

/// The frame of the message of these elements, exactly as encode_message_frame writes the
/// array of them.
void encode_elements_frame(std::string& out, MessageElements elements, std::uint32_t flags);

/// Replaces the flagged elements of a received message by the registry's objects (nil for a
/// TID it does not hold). Calls `unknown` with the position and TID of each such element.
template <class OnUnknown>
void tids_to_objects(Value& message, std::uint32_t flags, const ObjectRegistry& registry,
                     OnUnknown&& unknown)
{
    if (!message.is_array())
        return;
    Array& elements = message.array();
    for (std::size_t k = 1; k <= elements.size() && k <= frame::kMaxFlaggedElement; ++k) {
        if (!(flags & (1u << k)))
            continue;
        ObjectRef object = registry.find(elements[k - 1]);
        if (!object)
            unknown(k, elements[k - 1]);
        elements[k - 1] = Value(std::move(object));
    }
}

}  // namespace rt
