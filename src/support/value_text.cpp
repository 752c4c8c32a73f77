// CVT2STR: the short display text of a value in error reports.

#include "rtserver/support/value_text.h"

#include <cctype>
#include <utility>
#include <string>

#include "rtserver/support/number_text.h"
#include "support/settings.h"
#include "rtserver/support/text_utils.h"

namespace rt::support {

namespace {

constexpr std::size_t kLongText = 260;    // longer texts are cut...
constexpr std::size_t kTextHead = 100;    // ...to this many characters
constexpr std::size_t kNumberWidth = 10;  // the standard width of a whole number

// Right-aligned in the standard width: 10 for a whole number, 10 plus the point and the
// decimals for any other.
std::string typed_number(double n)
{
    // For 3.25 the point is at index 1 of 4 characters, so the width is 10 + 4 - 1 = 13 and the
    // points of numbers line up. Text already wider than that is left uncut.
    std::string text = number_text(n);
    const std::size_t point = text.find('.');
    const std::size_t width =
        point == std::string::npos ? kNumberWidth : kNumberWidth + text.size() - point;
    return right_aligned(std::move(text), width);
}

std::string object_text(const Object& object)
{
    std::string out = "[O:";
    for (char c : object.class_name())
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static constexpr std::pair<const char*, const char*> kMembers[] = {
        {"ID", ",ID="}, {"nID", ",NID="}, {"xValue", ",XVALUE="}};
    for (const auto& [member, label] : kMembers) {
        const Value* value = object.display_member(member);
        // Skipping members that are objects ends the recursion after one level, so objects that
        // refer to each other cannot loop. A missing member leaves out its label too.
        if (value && !value->is_object())
            out += label + CVT2STR(*value);
    }
    return out + "]";
}

}  // namespace

std::string CVT2STR(const Value& value, const Value& typed)
{
    // Only a logical true asks for the kind; a nonzero number or a text does not.
    const bool with_kind = typed.is_logical() && typed.logical();
    switch (value.kind()) {
    case Kind::Nil:
        return with_kind ? "[U]:NIL" : "NIL";
    case Kind::Number:
        // Only the form with the kind is padded to the standard width.
        return with_kind ? "[N]:" + typed_number(value.number()) : number_text(value.number());
    case Kind::String: {
        const std::string& text = value.string();
        // A text of 260 characters is shown whole, one of 261 as its first 100 followed by dots
        // outside the quotes.
        std::string plain = text.size() > kLongText
                                ? "\"" + text.substr(0, kTextHead) + "\"..."
                                : "\"" + text + "\"";
        if (!with_kind)
            return plain;
        // The length is that of the whole text, even when the shown part was cut.
        return "[C" + number_text(static_cast<double>(text.size())) + "]:" + plain;
    }
    case Kind::Logical: {
        const std::string plain = value.logical() ? ".T." : ".F.";
        return with_kind ? "[L]:" + plain : plain;
    }
    case Kind::Date: {
        const std::string plain = date_text(value.date());
        return with_kind ? "[D]:" + plain : plain;
    }
    case Kind::Array:
        // Gives only the element count, with or without `typed`, so nested arrays are not walked.
        return "[A" + number_text(static_cast<double>(value.array().size())) + "]";
    case Kind::Object:
        return object_text(*value.object());
    case Kind::Callback:
        break;
    }
    // Reached by callbacks: the enumerator's own value serves as the character between the
    // brackets.
    return std::string("[") + static_cast<char>(value.kind()) + "]";
}

}  // namespace rt::support
