// Numbers as text: TSTR, LSTR, _FSTSTR, NUMSORTKEY.

#include "rtserver/support/number_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "support/value_args.h"

namespace rt {

namespace {

constexpr std::size_t kFieldWidth = 20;
// "0." and 19 digits already overflow the field, so larger counts need no arithmetic.
constexpr long long kMaxDecimals = 19;

std::string overflow_text()
{
    return std::string(kFieldWidth, '*');
}

// The shortest fixed-point text that reads back as the same double; no exponent.
std::string shortest_fixed(double x)
{
    // The longest such text (the smallest subnormal) has some 330 characters.
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

// Rounds an unsigned decimal text ("123.456") half away from zero to `places` digits after
// the point (none for 0).
std::string round_decimal(const std::string& text, std::size_t places)
{
    const std::size_t point = text.find('.');
    std::string digits = text.substr(0, point);  // the whole part, then the kept fraction
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    digits += fraction.substr(0, places);
    digits.append(places - std::min(places, fraction.size()), '0');
    if (fraction.size() > places && fraction[places] >= '5') {
        std::size_t k = digits.size();
        while (k > 0 && digits[k - 1] == '9')
            digits[--k] = '0';
        if (k == 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[k - 1];
    }
    const std::size_t whole = digits.size() - places;
    return places == 0 ? digits : digits.substr(0, whole) + "." + digits.substr(whole);
}

std::string plain_text(double x)
{
    if (!std::isfinite(x))
        return overflow_text();
    if (x == 0)
        return "0";  // also for -0
    return shortest_fixed(x);
}

std::string rounded_text(double x, long long decimals)
{
    if (!std::isfinite(x) || decimals >= kMaxDecimals)
        return overflow_text();
    const std::size_t places = decimals > 0 ? static_cast<std::size_t>(decimals) : 0;
    std::string text = round_decimal(shortest_fixed(std::fabs(x)), places);
    const bool zero = text.find_first_not_of("0.") == std::string::npos;
    if (x < 0 && !zero)
        text.insert(text.begin(), '-');
    return text.size() > kFieldWidth ? overflow_text() : text;
}

}  // namespace

Value TSTR(const Value& number, const Value& decimals)
{
    if (!number.is_number())
        return "";
    if (!decimals.is_number())
        return plain_text(number.number());
    return rounded_text(number.number(), support::whole_or(decimals, 0, -1, kMaxDecimals));
}

Value LSTR(const Value& number, const Value& decimals)
{
    if (number.is_nil() || (number.is_number() && number.number() == 0))
        return "";
    return TSTR(number, decimals);
}

Value _FSTSTR(const Value& number, const Value& width, const Value& pad)
{
    std::string text = TSTR(number).string();
    if (!(pad.is_logical() && pad.logical()) || !width.is_number())
        return text;
    const auto w = static_cast<std::size_t>(support::whole_or(width, 0, 0, 1 << 20));
    if (text.size() < w)
        text.insert(0, w - text.size(), '0');
    else
        text.resize(w);
    return text;
}

Value NUMSORTKEY(const Value& number)
{
    const double x = number.is_number() ? number.number() : 0.0;
    constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
    std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    bits = x < 0 ? ~bits : bits ^ kSignBit;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string key(16, '0');
    for (int k = 15; k >= 0; --k, bits >>= 4)
        key[static_cast<std::size_t>(k)] = kHex[bits & 0xF];
    return key;
}

}  // namespace rt

namespace rt::support {

std::string number_text(double number)
{
    return plain_text(number);
}

}  // namespace rt::support
