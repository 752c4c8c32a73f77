/*
 * Packs a list of values into bytes, one format letter for each value. POKEFORMAT first sums
 * field_width over the format to size a zeroed record, then walks the format again, so a field
 * left unwritten stays zero. Integers go through packed_integer, which reports no failure: what it
 * can't read becomes 0.
 */
#include "transport/poke_format.h"

#include <cmath>

namespace rt {

namespace {
int field_width(char letter)
{
    switch (letter) {
    case 'c':
    case 'B':
    case 'b':
        return 1;
    case 'W':
    case 'w':
        return 2;
    case 'I':
    case 'i':
    case 'L':
    case 'l':
    case 's':
        return 4;
    default:
        return 0;
    }
}
}  // namespace

std::uint32_t packed_integer(const Value& value)
{
    if (value.is_number()) {
        const double whole = std::trunc(value.number());
        if (!std::isfinite(whole))
            return 0;
        // A double beyond the 64-bit range can't be cast, so it is reduced first; -1 stays -1 and
        // then wraps to 4294967295.
        const double wrapped = std::fmod(whole, 4294967296.0);  // keeps the sign
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(wrapped));
    }
    if (value.is_logical())
        return value.logical() ? 1 : 0;
    if (value.is_string() && value.string().size() == 1)
        return static_cast<unsigned char>(value.string()[0]);
    return 0;
}

std::string POKEFORMAT(const Value& values, std::string_view format)
{
    std::string record;
    for (char letter : format)
        record.resize(record.size() + static_cast<std::size_t>(field_width(letter)), '\0');
    std::size_t at = 0;
    for (std::size_t k = 0; k < format.size(); ++k) {
        const char letter = format[k];
        const int width = field_width(letter);
        const Value element = values.at(k + 1);
        if (letter == 'c') {
            if (element.is_string() && !element.string().empty())
                record[at] = element.string()[0];
        } else {
            // Only the low bytes fit: 65616 as "w" writes 50 00, the same as 80.
            std::uint32_t n = packed_integer(element);
            for (int b = 0; b < width; ++b, n >>= 8)
                record[at + static_cast<std::size_t>(b)] = static_cast<char>(n & 0xFFu);
        }
        at += static_cast<std::size_t>(width);
    }
    return record;
}

}  // namespace rt
