/*
 * Checks how POKEFORMAT packs an array of values into a binary record under a string of format
 * letters, and how packed_integer() turns a single value into the 32-bit number such a field
 * holds. The first table compares whole records byte for byte, including short arrays, unknown
 * letters and values of the wrong kind. The second covers truncation, wrapping and the kinds that
 * count as zero. Numbers go into the record with their low byte first.
 */
#include "transport/poke_format.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using rt::Value;

std::string bytes(std::initializer_list<unsigned> values)
{
    std::string out;
    for (unsigned v : values)
        out += static_cast<char>(v);
    return out;
}

struct PokeCase {
    const char* what;
    Value values;
    // One letter per element, in order. A letter sets the width: one byte for b and c, two for w,
    // four for i, l and s. Upper and lower case mean the same.
    std::string format;
    std::string record;
};

TEST(PokeFormat, PacksRecordsByteForByte)
{
    // In the first case "wwlll" gives 2 + 2 + 4 + 4 + 4 = 16 bytes, and 65315 is 0xFF23, stored as
    // 23 FF. A letter without a width still uses up its element, so "bxb" over 1, 2, 3 packs 1 and
    // 3. Letters left over after the last element pack zeros at their full width.
    const std::vector<PokeCase> cases = {
        {"address record for port 9215", rt::array(2, 65315, 0, 0, 0), "wwlll",
         bytes({0x02, 0x00, 0x23, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"address record for 127.0.0.1", rt::array(2, 65315, 16777343, 0, 0), "wwlll",
         bytes({0x02, 0x00, 0x23, 0xFF, 127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"an address with its top bit set, held as a negative number",
         rt::array(-939326975), "l", bytes({1, 2, 3, 200})},
        {"byte, word and long", rt::array("AB", 300, -1), "cWl",
         bytes({0x41, 0x2C, 0x01, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"an unknown letter uses up its element", rt::array(1, 2, 3), "bxb", bytes({0x01, 0x03})},
        {"fractions are truncated toward zero", rt::array(2.9, -2.9), "bb", bytes({0x02, 0xFE})},
        {"logical and one-byte string", rt::array(true, "A"), "bb", bytes({0x01, 0x41})},
        {"no element", Value(rt::Array{}), "l", bytes({0, 0, 0, 0})},
        {"empty string as c", rt::array(""), "c", bytes({0})},
        {"more letters than elements", rt::array(7), "bwl", bytes({7, 0, 0, 0, 0, 0, 0})},
        {"only the low bytes of a wide value", rt::array(0x12345678, 0x12345678), "bw",
         bytes({0x78, 0x78, 0x56})},
        {"s packs four bytes", rt::array(0x01020304), "s", bytes({4, 3, 2, 1})},
        {"upper case packs as lower case", rt::array(-2, -2, -2, -2), "BWIL",
         bytes({0xFE, 0xFE, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF})},
        {"lower case", rt::array(-2, -2, -2, -2), "bwil",
         bytes({0xFE, 0xFE, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF})},
        {"c of a non-string packs zero", rt::array(65), "c", bytes({0})},
        {"c takes only the first byte", rt::array("xyz", 1), "cb", bytes({'x', 1})},
        {"no letter of any width", rt::array(1, 2, 3), "xyz", ""},
        {"empty format", rt::array(1), "", ""},
        {"values that are no array count as absent", Value(5), "bw", bytes({0, 0, 0})},
        {"a format byte that is no letter", rt::array(1, 2), std::string("\0b", 2), bytes({2})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rt::POKEFORMAT(c.values, c.format), c.record) << c.what;
}

struct IntegerCase {
    const char* what;
    Value value;
    // Unsigned, so negative results appear in two's complement: -2.9 truncates to -2, which is
    // 0xFFFFFFFE.
    std::uint32_t integer;
};

TEST(PokeFormat, PackedIntegerOfEachKind)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Numbers are cut toward zero and then taken modulo 2^32, so 2^40 + 3 gives 3. 1e20 is beyond
    // a 64-bit integer, so a plain cast through one cannot give this result. A one-byte string
    // counts as its unsigned byte, 255 for "\xFF", while a longer string gives 0, unlike the
    // letter c, which takes the first byte of a string of any length.
    const std::vector<IntegerCase> cases = {
        {"whole number", Value(300), 300},
        {"positive fraction", Value(2.9), 2},
        {"negative fraction", Value(-2.9), 0xFFFFFFFEu},
        {"-0.5", Value(-0.5), 0},
        {"minus one", Value(-1), 0xFFFFFFFFu},
        {"2^32 - 1", Value(4294967295.0), 0xFFFFFFFFu},
        {"2^32 wraps to zero", Value(4294967296.0), 0},
        {"2^40 + 3 wraps", Value(1099511627779.0), 3},
        {"-2^32 - 1 wraps", Value(-4294967297.0), 0xFFFFFFFFu},
        {"1e20 modulo 2^32", Value(1e20), 1661992960u},
        {"infinity", Value(inf), 0},
        {"true", Value(true), 1},
        {"false", Value(false), 0},
        {"one-byte string", Value("A"), 65},
        {"one high byte", Value("\xFF"), 255},
        {"one zero byte", Value(std::string(1, '\0')), 0},
        {"longer string", Value("AB"), 0},
        {"empty string", Value(""), 0},
        {"nil", Value(), 0},
        {"array", rt::array(5), 0},
        {"date", Value(rt::Date{2024, 1, 1}), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rt::packed_integer(c.value), c.integer) << c.what;
}

}  // namespace
