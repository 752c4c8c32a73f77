#pragma once
// The readable form of a frame for developers: direction, whether the sender waits for a
// reply, and the message with every element flagged as an object marked "@TID".
//
//     <- await ["MessageBox", @1, "Do you want to exit?", "Question", 36]
//     -> post  ["return", 7]

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "rtserver/runtime/value.h"

namespace rt::client {

enum class Direction { FromServer, ToServer };

// `message` holds TIDs as plain numbers, as on the wire.
std::string trace_line(Direction direction, std::uint32_t flags, const Value& message);
// A frame that was read and skipped, or the end of the stream.
std::string trace_problem(Direction direction, const std::string& reason);

// A value as the trace shows it: strings quoted, with bytes below 32 and above 126 escaped.
std::string trace_value(const Value& value);
// At most `limit` characters of trace_value(value), followed by "..." when it is longer;
// never builds the whole text of a large value first.
std::string trace_value_prefix(const Value& value, std::size_t limit);
// The same for a string's text.
std::string trace_text_prefix(std::string_view text, std::size_t limit);

}  // namespace rt::client
