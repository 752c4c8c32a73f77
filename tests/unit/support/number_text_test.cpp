#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "rtserver/support/number_text.h"

using rt::Value;

namespace {

// The result for a number that is not finite or doesn't fit its field. It has 20 characters
// whatever the input, because 20 is the widest result allowed when decimals are given.
const std::string kStars(20, '*');
constexpr double kInf = std::numeric_limits<double>::infinity();

// An empty {} in a row is a nil Value, which stands for an argument that was left out.
struct TstrCase {
    Value number, decimals;
    std::string expected;
};

TEST(Tstr, WritesNumbersWithoutLeadingSpaces)
{
    // Nil and texts give an empty result, even "7", which is not read as a number. Negative zero
    // loses its sign.
    const TstrCase cases[] = {
        {-12, {}, "-12"},
        {0, {}, "0"},
        {-0.0, {}, "0"},
        {7, {}, "7"},
        {4294967295.0, {}, "4294967295"},
        {1e15, {}, "1000000000000000"},
        {1e21, {}, "1000000000000000000000"},  // no field limit without decimals
        // Not whole: the shortest text that reads back as the same number.
        {0.1, {}, "0.1"},
        {-2.5, {}, "-2.5"},
        {1e-7, {}, "0.0000001"},
        {1.0 / 3, {}, "0.3333333333333333"},
        {kInf, {}, kStars},
        {-kInf, {}, kStars},
        {std::numeric_limits<double>::quiet_NaN(), {}, kStars},
        {{}, {}, ""},
        {"7", {}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rt::TSTR(c.number, c.decimals), Value(c.expected)) << rt::debug_text(c.number);
}

TEST(Tstr, RoundsHalfAwayFromZeroToTheDecimals)
{
    // Rounding works on the shortest decimal text: 1.005 is a tie there and goes up to 1.01, while
    // its binary value lies just below and would give 1.00. A fractional count of decimals is cut,
    // not rounded: 2.9 means 2, so 1.23456 gives 1.23 and not 1.235.
    const TstrCase cases[] = {
        {3.14159, 2, "3.14"},
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {2.4, 0, "2"},
        {0.5, 0, "1"},
        {-0.4, 0, "0"},      // zero after rounding has no sign
        {-0.004, 2, "0.00"},
        {-0.005, 2, "-0.01"},
        {1.005, 2, "1.01"},  // as written, not as the binary value (1.00499...)
        {0.125, 2, "0.13"},
        {9.995, 2, "10.00"},
        {99.96, 1, "100.0"},
        {5, 3, "5.000"},
        {12, -1, "12"},      // no point for 0 or fewer decimals
        {1.23456, 2.9, "1.23"},
        {123.456, {}, "123.456"},
        {123.456, "2", "123.456"},  // decimals that are not a number are absent
    };
    for (const auto& c : cases)
        EXPECT_EQ(rt::TSTR(c.number, c.decimals), Value(c.expected))
            << rt::debug_text(c.number) << " " << rt::debug_text(c.decimals);
}

TEST(Tstr, GivesAsterisksBeyondTwentyCharacters)
{
    // The sign and the point count towards the limit. 1e17 has 18 digits, so ".0" makes 20 and
    // ".00" makes 21; -1e18 is a sign and 19 digits, again 20.
    const TstrCase cases[] = {
        {1e17, 1, "100000000000000000.0"},  // 20 characters
        {1e17, 2, kStars},                  // 21
        {-1e18, 0, "-1000000000000000000"},
        {-1e19, 0, kStars},
        {0.5, 18, "0.500000000000000000"},
        {0.5, 19, kStars},
        {0, 1000000, kStars},
        {kInf, 2, kStars},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rt::TSTR(c.number, c.decimals), Value(c.expected))
            << rt::debug_text(c.number) << " " << rt::debug_text(c.decimals);
}

TEST(Lstr, IsEmptyForZeroAndNil)
{
    // The number itself is tested for zero, not its rounded text: 0.001 with 2 decimals gives
    // "0.00", whereas 0 gives an empty text.
    const TstrCase cases[] = {
        {0, {}, ""}, {-0.0, {}, ""}, {{}, {}, ""}, {0, 2, ""},
        {5, {}, "5"}, {-3, {}, "-3"}, {1.5, 2, "1.50"}, {0.001, 2, "0.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rt::LSTR(c.number, c.decimals), Value(c.expected)) << rt::debug_text(c.number);
}

struct FststrCase {
    Value number, width, pad;
    std::string expected;
};

TEST(Fststr, PadsWithZerosOrCutsToTheWidth)
{
    // Zeros go in front of the whole text, sign included, so -5 in width 3 becomes "0-5". Cutting
    // keeps the left end: 12345 in width 4 becomes "1234" and loses its last digit.
    const FststrCase cases[] = {
        {7, 2, true, "07"},
        {7, 2, false, "7"},
        {12345, 4, true, "1234"},
        {12, 2, true, "12"},
        {0, 4, true, "0000"},
        {-5, 3, true, "0-5"},
        {7, 0, true, ""},
        {7, {}, true, "7"},  // no width: no padding
        {7, 3, 1, "7"},      // only a logical true pads
        {7, 3, {}, "7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rt::_FSTSTR(c.number, c.width, c.pad), Value(c.expected))
            << rt::debug_text(c.number) << " " << rt::debug_text(c.width) << " "
            << rt::debug_text(c.pad);
}

TEST(NumSortKey, EncodesTheTransformedBits)
{
    // The key is made from the IEEE 754 bits. For 1, 3FF0000000000000, the sign bit is flipped and
    // gives BFF0000000000000; for -1, BFF0000000000000, all bits are inverted and give
    // 400FFFFFFFFFFFFF. Inverting turns the order of the negative numbers round, since a larger
    // magnitude must sort lower. Nil gets the key of 0.
    const std::pair<Value, std::string> cases[] = {
        {0, "8000000000000000"},
        {1, "BFF0000000000000"},
        {2, "C000000000000000"},
        {-1, "400FFFFFFFFFFFFF"},
        {-2.5, "3FFBFFFFFFFFFFFF"},
        {-0.0, "0000000000000000"},
        {kInf, "FFF0000000000000"},
        {-kInf, "000FFFFFFFFFFFFF"},
        {{}, "8000000000000000"},
    };
    for (const auto& [number, key] : cases)
        EXPECT_EQ(rt::NUMSORTKEY(number), Value(key)) << rt::debug_text(number);
}

TEST(NumSortKey, KeysSortAsTheNumbers)
{
    // The smallest denormals on both sides of 0 check the place where the rule for the bits
    // changes.
    const std::vector<double> ascending = {
        -kInf, -1e300, -2, -1, -0.5, -std::numeric_limits<double>::denorm_min(), 0,
        std::numeric_limits<double>::denorm_min(), 1e-300, 0.5, 1, 2, 1e300, kInf};
    std::vector<std::string> keys;
    for (double x : ascending)
        keys.push_back(rt::NUMSORTKEY(x).string());
    // Text comparison is enough because the keys have equal length and the digits come before the
    // letters A to F in ASCII.
    for (std::size_t k = 1; k < keys.size(); ++k)
        EXPECT_LT(keys[k - 1], keys[k]) << ascending[k - 1] << " < " << ascending[k];

    // A fixed permutation that uses each index from 0 to 13 once. A number added to ascending
    // needs its index here too, or the final comparison fails.
    std::vector<std::string> shuffled = {keys[5], keys[0], keys[12], keys[3], keys[9],
                                         keys[1], keys[13], keys[6], keys[2], keys[11],
                                         keys[4], keys[8], keys[10], keys[7]};
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_EQ(shuffled, keys);
}

}  // namespace
