#include "client/frame_trace.h"

#include <cmath>
#include <cstdio>

#include "client/terminal_object.h"
#include "transport/frame.h"

namespace rt::client {

namespace {

std::string arrow(Direction direction)
{
    return direction == Direction::FromServer ? "<- " : "-> ";
}

std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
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
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

std::string trace_value(const Value& value)
{
    switch (value.kind()) {
    case Kind::Nil:
        return "nil";
    case Kind::Logical:
        return value.logical() ? "true" : "false";
    case Kind::Number:
        return number_display_text(value.number());
    case Kind::String:
        return quoted(value.string());
    case Kind::Array: {
        std::string out = "[";
        const Array& elements = value.array();
        for (std::size_t i = 0; i < elements.size(); ++i)
            out += (i ? ", " : "") + trace_value(elements[i]);
        return out + "]";
    }
    case Kind::Date:
        return "<date>";
    case Kind::Callback:
        return "<callback>";
    case Kind::Object:
        return "<object>";
    }
    return "?";
}

std::string trace_line(Direction direction, std::uint32_t flags, const Value& message)
{
    std::string out = arrow(direction) + ((flags & frame::kAwaitBit) ? "await " : "post  ");
    if (!message.is_array())
        return out + trace_value(message);
    out += "[";
    const Array& elements = message.array();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const std::size_t k = i + 1;
        const bool flagged = k <= frame::kMaxFlaggedElement && (flags & (1u << k));
        out += (i ? ", " : "");
        out += (flagged ? "@" : "") + trace_value(elements[i]);
    }
    return out + "]";
}

std::string trace_problem(Direction direction, const std::string& reason)
{
    return arrow(direction) + "!!    " + reason;
}

}  // namespace rt::client
