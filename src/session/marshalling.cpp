#include "rtserver/session/marshalling.h"

#include <array>

#include "rtserver/session/event_target.h"
#include "transport/wire_codec.h"

namespace rt {

namespace {

// Element k (counted from 1) travels as a TID when it is an object that a flag bit can mark.
bool travels_as_tid(std::size_t k, const Value& element)
{
    return k <= frame::kMaxFlaggedElement && element.is_object();
}

// The TID of an object, or nil for an object that is no remote object.
Value tid_of(const Value& object)
{
    const EventTarget* target = event_target_of(object);
    return target ? target->terminal_id() : Value();
}

// Writes the frame of a message of `count` top-level elements into `out`, element(k)
// giving element k (counted from 1).
// NOTE: the frame is written straight from the elements, each object replaced as it is
// written: a copy of the message with the TIDs in it would copy every string of it too.
template <class ElementAt>
void write_frame(std::string& out, std::size_t count, ElementAt element, std::uint32_t flags)
{
    // The TIDs of the objects are looked up once; a TID is a number (or nil, before the
    // terminal knows the object), and only another kind is looked up again when written.
    std::array<double, frame::kMaxFlaggedElement> tid_numbers;
    std::uint32_t numeric_tids = 0;  // bit k: element k travels as tid_numbers[k - 1]
    std::size_t body = frame::kFlagWordSize + 1 + wire::kNumberFieldWidth;
    for (std::size_t k = 1; k <= count; ++k) {
        const Value& value = element(k);
        if (!travels_as_tid(k, value)) {
            body += wire::encoded_size(value);
            continue;
        }
        flags |= 1u << k;
        const Value tid = tid_of(value);
        if (tid.is_number()) {
            tid_numbers[k - 1] = tid.number();
            numeric_tids |= 1u << k;
        }
        body += wire::encoded_size(tid);
    }
    out.clear();
    out.resize(frame::kLengthFieldSize + body);
    frame::write_le32(out.data(), static_cast<std::uint32_t>(body));
    frame::write_le32(out.data() + frame::kLengthFieldSize, flags);
    char* at = out.data() + frame::kLengthFieldSize + frame::kFlagWordSize;
    at = wire::encode_array_header(at, count);
    for (std::size_t k = 1; k <= count; ++k) {
        const Value& value = element(k);
        if (k <= frame::kMaxFlaggedElement && (numeric_tids & (1u << k)))
            at = wire::encode_into(at, Value(tid_numbers[k - 1]));
        else if (travels_as_tid(k, value))
            at = wire::encode_into(at, tid_of(value));
        else
            at = wire::encode_into(at, value);
    }
}

}  // namespace

void encode_message_frame(std::string& out, const Value& message, std::uint32_t flags)
{
    if (!message.is_array()) {
        out = frame::encode(flags, message);
        return;
    }
    const Array& elements = message.array();
    write_frame(out, elements.size(), [&](std::size_t k) -> const Value& { return elements[k - 1]; },
                flags);
}

void encode_elements_frame(std::string& out, MessageElements elements, std::uint32_t flags)
{
    write_frame(out, elements.size(),
                [&](std::size_t k) -> const Value& { return *elements[k - 1]; }, flags);
}

}  // namespace rt
