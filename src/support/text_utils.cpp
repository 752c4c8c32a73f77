// Text functions: STUF, the trims, SPLIT, JOIN and the hex readers.

#include "rtserver/support/text_utils.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "rtserver/support/number_text.h"
#include "support/settings.h"
#include "support/value_args.h"

namespace rt {

namespace {

using support::text_or;
using support::whole_or;

constexpr std::string_view kDefaultTrimSet = " ";
// What C's isspace() accepts in the "C" locale (scanf skips these).
constexpr std::string_view kCWhiteSpace = " \t\n\v\f\r";
// What WHEX2STR skips between digit pairs.
constexpr std::string_view kPairSeparators = " \t\n\r";

// Returns a view into the caller's text, which must outlive it. An empty set trims nothing; a text
// made only of set characters gives an empty view.
std::string_view trim_left(std::string_view s, std::string_view set)
{
    const std::size_t k = s.find_first_not_of(set);
    return k == std::string_view::npos ? std::string_view{} : s.substr(k);
}

std::string_view trim_right(std::string_view s, std::string_view set)
{
    const std::size_t k = s.find_last_not_of(set);
    return k == std::string_view::npos ? std::string_view{} : s.substr(0, k + 1);
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Callers test for >= 0, since 0 is itself a valid digit value.
    return -1;
}

// scanf "%X" into a 32-bit unsigned int, with strtoul's rules on a 32-bit long.
std::uint32_t scan_hex(std::string_view s)
{
    constexpr std::uint64_t kMax = 0xFFFFFFFFu;
    std::size_t k = 0;
    while (k < s.size() && kCWhiteSpace.find(s[k]) != std::string_view::npos)
        ++k;
    bool negative = false;
    if (k < s.size() && (s[k] == '+' || s[k] == '-'))
        negative = s[k++] == '-';
    // "0x" counts only with a digit after it; otherwise the "0" alone is the number.
    if (k + 2 < s.size() && s[k] == '0' && (s[k + 1] == 'x' || s[k + 1] == 'X') &&
        hex_digit(s[k + 2]) >= 0)
        k += 2;
    std::uint64_t value = 0;
    bool overflow = false;
    for (; k < s.size() && hex_digit(s[k]) >= 0; ++k) {
        value = value * 16 + static_cast<std::uint64_t>(hex_digit(s[k]));
        // Holding the value at the maximum keeps the next multiplication well inside 64 bits,
        // however many digits follow. The loop still runs through the remaining digits.
        if (value > kMax) {
            overflow = true;
            value = kMax;
        }
    }
    // Overflow is settled before the sign, so "-1FFFFFFFF" gives 0xFFFFFFFF, not its negation.
    if (overflow)
        return static_cast<std::uint32_t>(kMax);
    const auto result = static_cast<std::uint32_t>(value);
    // Unsigned subtraction wraps: "-2" gives 0xFFFFFFFE.
    return negative ? 0u - result : result;
}

std::string element_text(const Value& v)
{
    switch (v.kind()) {
    case Kind::String: return v.string();
    case Kind::Number: return TSTR(v).string();
    // The empty date is caught here because date_text would write it as blanks between the
    // format's separators.
    case Kind::Date: return v.date().empty() ? std::string() : support::date_text(v.date());
    default: return {};
    }
}

}  // namespace

Value STUF(const Value& text, const Value& position, const Value& count, const Value& insertion)
{
    const std::string_view s = text_or(text);
    const std::string_view insert = text_or(insertion);
    const auto length = static_cast<long long>(s.size());
    // The upper limit of length + 1 makes the largest start equal to the length, which substr
    // still accepts.
    const auto start = static_cast<std::size_t>(whole_or(position, 1, 1, length + 1) - 1);
    const auto removed = static_cast<std::size_t>(
        whole_or(count, static_cast<long long>(insert.size()), 0, length));
    // The default count is the insertion's length and is not clamped by whole_or, so it can reach
    // past the end, where substr would throw. "abc" at position 3 with "WXYZ" has start 2 and
    // removed 4; resuming at 3 instead of 6 gives "abWXYZ".
    const std::size_t resume = std::min(s.size(), start + removed);
    std::string result(s.substr(0, start));
    result += insert;
    result += s.substr(resume);
    return result;
}

Value LTRIMS(const Value& text, const Value& set)
{
    return trim_left(text_or(text), text_or(set, kDefaultTrimSet));
}

Value RTRIMS(const Value& text, const Value& set)
{
    return trim_right(text_or(text), text_or(set, kDefaultTrimSet));
}

Value ALLTRIMS(const Value& text, const Value& set)
{
    const std::string_view chars = text_or(set, kDefaultTrimSet);
    return trim_left(trim_right(text_or(text), chars), chars);
}

Value SPLIT(const Value& text, const Value& separator, const Value& trim_set,
            const Value& quote_set)
{
    std::string_view rest = text_or(text);
    const std::string_view sep = text_or(separator);
    const std::string_view trim = text_or(trim_set);
    const std::string_view quotes = text_or(quote_set);

    // Trims only the right end; the left end was trimmed from `rest` before the field was read.
    auto add_field = [&](Array& fields, std::string field) {
        if (!trim.empty())
            field.erase(trim_right(field, trim).size());
        fields.emplace_back(std::move(field));
    };

    Array fields;
    for (;;) {
        std::string field;
        if (!trim.empty())
            rest = trim_left(rest, trim);
        if (!rest.empty() && quotes.find(rest.front()) != std::string_view::npos) {
            // The search starts at 1 to skip the opening quote. Text between the closing quote and
            // the next separator still joins the field: "x,y"z stays one field when cut at commas.
            const std::size_t close = rest.find(rest.front(), 1);
            const std::size_t n = close == std::string_view::npos ? rest.size() : close + 1;
            field.assign(rest.substr(0, n));
            rest.remove_prefix(n);
        }
        // find would report an empty separator at position 0, and the loop would then never
        // advance.
        const std::size_t at = sep.empty() ? std::string_view::npos : rest.find(sep);
        if (at == std::string_view::npos) {
            field += rest;
            add_field(fields, std::move(field));
            return Value(std::move(fields));
        }
        field += rest.substr(0, at);
        add_field(fields, std::move(field));
        // When a separator ends the text, `rest` is now empty and the next pass adds one last
        // empty field.
        rest.remove_prefix(at + sep.size());
    }
}

Value JOIN(const Value& elements, const Value& separator)
{
    if (!elements.is_array())
        return "";
    const std::string_view sep = text_or(separator);
    std::string result;
    // A flag rather than a test for an empty result, because the first element may itself be
    // empty: "" and "a" joined by "," give ",a".
    bool first = true;
    for (const Value& element : elements.array()) {
        if (!first)
            result += sep;
        first = false;
        result += element_text(element);
    }
    return result;
}

Value WHEX2BYTE(const Value& text)
{
    return scan_hex(text_or(text));
}

Value WHEX2STR(const Value& text)
{
    std::string_view s = text_or(text);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    s = trim_left(s, kPairSeparators);
    std::string bytes;
    while (!s.empty()) {
        // An odd digit at the end forms a byte of its own: "ABC" gives the bytes 0xAB and 0x0C.
        // White space inside a pair takes up one of its two places, so "4 1" gives 0x04 and 0x01.
        const std::size_t n = std::min<std::size_t>(2, s.size());
        bytes += static_cast<char>(scan_hex(s.substr(0, n)) & 0xFFu);
        s = trim_left(s.substr(n), kPairSeparators);
    }
    return bytes;
}

}  // namespace rt

namespace rt::support {

std::string right_aligned(std::string text, std::size_t width)
{
    if (text.size() < width)
        text.insert(0, width - text.size(), ' ');
    return text;
}

}  // namespace rt::support
