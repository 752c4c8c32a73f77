/*
 * Renders values and wire frames as one-line text for developers. Two appenders do the work on one
 * growing string: append_value walks a value, calling itself for array elements, and append_quoted
 * escapes strings. Both compare the length of the whole string with a limit, so nested parts share
 * one budget. Full traces pass npos and get everything, while the prefix functions pass a real
 * limit and cut the result.
 */
#include "client/frame_trace.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "rtserver/client/terminal_object.h"
#include "rtserver/transport/frame.h"

namespace rt::client {

namespace {

std::string arrow(Direction direction)
{
    return direction == Direction::FromServer ? "<- " : "-> ";
}

// Appends `s` quoted, escaped byte by byte, until `out` holds `limit` characters.
void append_quoted(std::string& out, std::string_view s, std::size_t limit)
{
    out += '"';
    for (unsigned char c : s) {
        // Stopping here leaves the quote open, which does no harm because the text is past the
        // caller's limit and gets cut.
        if (out.size() >= limit)
            return;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 32 || c > 126) {
            // Four characters and the terminator, as in \x07 or \xE9. The loop variable is
            // unsigned, so bytes from 128 up do not print as negative numbers.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

// Appends the trace form of `value` until `out` holds `limit` characters (a little more:
// the piece that crosses the limit is written whole).
void append_value(std::string& out, const Value& value, std::size_t limit)
{
    switch (value.kind()) {
    case Kind::Nil:
        out += "nil";
        return;
    case Kind::Logical:
        out += value.logical() ? "true" : "false";
        return;
    case Kind::Number:
        out += number_display_text(value.number());
        return;
    case Kind::String:
        append_quoted(out, value.string(), limit);
        return;
    case Kind::Array: {
        out += "[";
        const Array& elements = value.array();
        // Testing the length before each element bounds the work on a huge array to about what the
        // limit can show.
        for (std::size_t i = 0; i < elements.size() && out.size() < limit; ++i) {
            if (i)
                out += ", ";
            append_value(out, elements[i], limit);
        }
        out += "]";
        return;
    }
    case Kind::Date:
        out += "<date>";
        return;
    case Kind::Callback:
        out += "<callback>";
        return;
    case Kind::Object:
        out += "<object>";
        return;
    }
    out += "?";
}

// `out` cut to `limit` characters and marked "..." when it is longer.
std::string cut_to(std::string out, std::size_t limit)
{
    if (out.size() <= limit)
        return out;
    out.resize(limit);
    return out + "...";
}

}  // namespace

std::string trace_value(const Value& value)
{
    std::string out;
    append_value(out, value, std::string::npos);
    return out;
}

std::string trace_value_prefix(const Value& value, std::size_t limit)
{
    std::string out;
    // The extra character tells a cut text from one that just fits. With limit 5, the string abcde
    // would otherwise stop at exactly five characters, opening quote included, and return without
    // its dots.
    append_value(out, value, limit + 1);
    return cut_to(std::move(out), limit);
}

std::string trace_text_prefix(std::string_view text, std::size_t limit)
{
    std::string out;
    append_quoted(out, text, limit + 1);
    return cut_to(std::move(out), limit);
}

std::string trace_line(Direction direction, std::uint32_t flags, const Value& message)
{
    // Both words are padded to six characters, as is the mark in trace_problem, so messages line
    // up.
    std::string out = arrow(direction) + ((flags & frame::kAwaitBit) ? "await " : "post  ");
    if (!message.is_array()) {
        append_value(out, message, std::string::npos);
        return out;
    }
    out += "[";
    const Array& elements = message.array();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const std::size_t k = i + 1;
        if (i)
            out += ", ";
        // The bound is tested before the shift, since shifting a 32-bit value by 32 or more is
        // undefined. Flags 5 set bits 0 and 2: await, and an @ before element 2.
        if (k <= frame::kMaxFlaggedElement && (flags & (1u << k)))
            out += '@';
        append_value(out, elements[i], std::string::npos);
    }
    return out + "]";
}

std::string trace_problem(Direction direction, const std::string& reason)
{
    return arrow(direction) + "!!    " + reason;
}

}  // namespace rt::client
