/*
 * Splits and combines 32-bit words held in numeric values, with bits32 turning every argument into
 * its low 32 bits first.
 */
#include "support/window_words.h"

#include <cstdint>

namespace rt::support {

namespace {

std::uint32_t bits32(const Value& n)
{
    if (!n.is_number() || !(n.number() > -9.2e18 && n.number() < 9.2e18))
        return 0;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(n.number()));
}

}  // namespace

Value LOWORD(const Value& n)
{
    return bits32(n) & 0xFFFFu;
}

Value HIWORD(const Value& n)
{
    return bits32(n) >> 16;
}

Value WOR(std::initializer_list<Value> numbers)
{
    std::uint32_t bits = 0;
    for (const Value& n : numbers)
        bits |= bits32(n);
    // The signed reading makes results with bit 31 negative: 0x80000000 and 1 give -2147483647.
    return static_cast<std::int32_t>(bits);
}

}  // namespace rt::support
