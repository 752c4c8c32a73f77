#include "session/marshalling.h"

#include <array>

#include "session/event_target.h"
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

}  // namespace

// NOTE: the frame is written straight from the message, each object replaced as it is
// written: a copy of the message with the TIDs in it would copy every string of it too.
std::string encode_message_frame(const Value& message, std::uint32_t flags)
{
    if (!message.is_array())
        return frame::encode(flags, message);
    const Array& elements = message.array();
    // The TIDs of the objects are looked up once; a TID is a number (or nil, before the
    // terminal knows the object), and only another kind is looked up again when written.
    std::array<double, frame::kMaxFlaggedElement> tid_numbers;
    std::uint32_t numeric_tids = 0;  // bit k: element k travels as tid_numbers[k - 1]
    std::size_t body = frame::kFlagWordSize + 1 + wire::kNumberFieldWidth;
    for (std::size_t k = 1; k <= elements.size(); ++k) {
        const Value& element = elements[k - 1];
        if (!travels_as_tid(k, element)) {
            body += wire::encoded_size(element);
            continue;
        }
        flags |= 1u << k;
        const Value tid = tid_of(element);
        if (tid.is_number()) {
            tid_numbers[k - 1] = tid.number();
            numeric_tids |= 1u << k;
        }
        body += wire::encoded_size(tid);
    }
    std::string out(frame::kLengthFieldSize + body, '\0');
    frame::write_le32(out.data(), static_cast<std::uint32_t>(body));
    frame::write_le32(out.data() + frame::kLengthFieldSize, flags);
    char* at = out.data() + frame::kLengthFieldSize + frame::kFlagWordSize;
    at = wire::encode_array_header(at, elements.size());
    for (std::size_t k = 1; k <= elements.size(); ++k) {
        const Value& element = elements[k - 1];
        if (k <= frame::kMaxFlaggedElement && (numeric_tids & (1u << k)))
            at = wire::encode_into(at, Value(tid_numbers[k - 1]));
        else if (travels_as_tid(k, element))
            at = wire::encode_into(at, tid_of(element));
        else
            at = wire::encode_into(at, element);
    }
    return out;
}

}  // namespace rt
