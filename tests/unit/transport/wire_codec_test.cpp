/*
 * Pins down, byte for byte, how an rt::Value becomes a wire message and how bytes become a value
 * again. A message starts with a one-letter tag; numbers, string lengths and array counts follow
 * in right-aligned 12-byte fields, and arrays hold further values in the same form. The hand-built
 * strings from field() and nested_arrays() serve as expected output and as input, so encoder and
 * decoder are checked independently as well as against each other. Later tests cover cut-off
 * input, the decoder's limits, and number formatting and parsing against plain printf and strtod
 * models.
 */
#include "transport/wire_codec.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using rt::Value;

// A number field written out by hand: the digits right-aligned in 12 bytes.
std::string field(const std::string& digits)
{
    // Needs at most 12 characters: with more, the unsigned subtraction wraps and the string
    // constructor throws. Text such as "2.9" is allowed and gets nine leading blanks, which lets
    // tests write fields with fractions.
    return std::string(12 - digits.size(), ' ') + digits;
}

// A literal such as field(0) lands here, because an integral conversion beats building a string
// from a null pointer. The widest values that fit are 999999999999 and -99999999999, both 12
// characters long.
std::string field(long long n)
{
    return field(std::to_string(n));
}

// Arrays nested `depth` deep around `innermost` ("A 1" repeated, top level first).
std::string nested_arrays(int depth, const std::string& innermost)
{
    // Adds 13 bytes per level, and with depth 0 returns `innermost` unchanged. There are no
    // closing marks to write, since a count alone tells the decoder where an array ends.
    std::string out;
    for (int i = 0; i < depth; ++i)
        out += "A" + field(1);
    return out + innermost;
}

// Stands for an object that cannot travel: tests expect the single byte "O" for it, without the
// class name, and nil when that byte is read back.
class Dummy : public rt::Object {
public:
    std::string_view class_name() const override { return "Dummy"; }
};

// --- Worked examples ---------------------------------------------------------------------

TEST(WireCodec, EncodesTheShowMessageToItsFortySixBytes)
{
    // The total adds up as 13 for the array tag and count, 13 + 4 for "Show", 13 for the number, 2
    // for true and 1 for nil: 46.
    const std::string bytes = rt::ENSTREAM(rt::array("Show", 5, true, nullptr));
    EXPECT_EQ(bytes, "A           4C           4ShowN           5LTU");
    EXPECT_EQ(bytes.size(), 46u);
}

TEST(WireCodec, DecodesTheShowMessageAndLeavesTheInputEmpty)
{
    // DESTREAM takes its argument by reference and removes the bytes it used, so the input must be
    // a named, modifiable string.
    std::string input = "A           4C           4ShowN           5LTU";
    EXPECT_EQ(rt::DESTREAM(input), rt::array("Show", 5, true, nullptr));
    EXPECT_EQ(input, "");
}

TEST(WireCodec, EncodesTheReturnReplyToItsFortyFiveBytes)
{
    // The parts are 13 for the array header, 13 + 6 for the text and 13 for the number. The reply
    // 6 is a number and so has a tag of its own, unlike the length 6 before "return".
    const std::string bytes = rt::ENSTREAM(rt::array("return", 6));
    EXPECT_EQ(bytes, "A           2C           6returnN           6");
    EXPECT_EQ(bytes.size(), 45u);
}

// --- Encoding ----------------------------------------------------------------------------

struct EncodeCase {
    // Names the row in a failure message and takes no part in the check.
    const char* what;
    Value value;
    std::string bytes;
};

TEST(WireCodec, EncodesEachKindByteForByte)
{
    const auto callback = Value::callback([](std::span<const Value>) { return Value(); });
    // Strings that hold a zero byte are built with an explicit length, because the constructor
    // from a plain literal would stop at that byte. Dates, callbacks and objects take one letter
    // with no payload, so four elements can shrink to "DBON" plus one number field.
    const std::vector<EncodeCase> cases = {
        {"nil", Value(), "U"},
        {"true", Value(true), "LT"},
        {"false", Value(false), "LF"},
        {"empty string", Value(""), "C" + field(0)},
        {"bytes 0, 13, 10 and A", Value(std::string("\0\r\nA", 4)),
         "C" + field(4) + std::string("\0\r\nA", 4)},
        {"256 bytes of 0xFF", Value(std::string(256, '\xFF')),
         "C" + field(256) + std::string(256, '\xFF')},
        {"date alone", Value(rt::Date{2024, 5, 17}), "D"},
        {"callback alone", callback, "B"},
        {"object alone", Value(std::make_shared<Dummy>()), "O"},
        {"empty array", Value(rt::Array{}), "A" + field(0)},
        {"nested array [[1], \"x\"]", rt::array(rt::array(1), "x"),
         "A" + field(2) + "A" + field(1) + "N" + field(1) + "C" + field(1) + "x"},
        {"date, callback and object inside an array",
         rt::array(rt::Date{2024, 1, 2}, callback, std::make_shared<Dummy>(), 7),
         "A" + field(4) + "DBON" + field(7)},
    };
    // EXPECT rather than ASSERT keeps the loop going, so one wrong row does not hide the results
    // of the rows after it.
    for (const auto& c : cases)
        EXPECT_EQ(rt::ENSTREAM(c.value), c.bytes) << c.what;
}

// `field` must be exactly 12 characters, blanks included, because it is compared as it stands and
// also placed after an "N".
struct NumberCase {
    double value;
    const char* field;
};

TEST(WireCodec, NumberFieldsRoundHalfAwayFromZeroAndStarOutOfRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The limits are what 12 characters can hold: twelve digits, or a minus sign and eleven.
    // 0.49999999999999994 is the largest double below 0.5; adding 0.5 to it in floating point
    // gives exactly 1, so rounding by adding a half and taking the floor would wrongly yield 1
    // here.
    const std::vector<NumberCase> cases = {
        {0, "           0"},
        {-0.0, "           0"},
        {-7, "          -7"},
        {2.5, "           3"},
        {-2.5, "          -3"},
        {2.4, "           2"},
        {123.5, "         124"},
        {0.4, "           0"},
        {-0.4, "           0"},  // rounds to zero: no sign
        {-0.5, "          -1"},
        {0.49999999999999994, "           0"},
        {999999999999, "999999999999"},
        {999999999999.4, "999999999999"},
        {999999999999.5, "************"},  // the range test applies to the rounded value
        {1000000000000, "************"},
        {-99999999999, "-99999999999"},
        {-99999999999.4, "-99999999999"},
        {-99999999999.5, "************"},
        {-100000000000, "************"},
        {1e300, "************"},
        {inf, "************"},
        {-inf, "************"},
        {nan, "************"},
    };
    for (const auto& c : cases) {
        // The field is checked on its own and again through ENSTREAM, so the two entry points
        // cannot drift apart in rounding or range.
        EXPECT_EQ(rt::wire::number_field(c.value), c.field) << debug_text(Value(c.value));
        EXPECT_EQ(rt::ENSTREAM(Value(c.value)), std::string("N") + c.field)
            << debug_text(Value(c.value));
    }
}

TEST(WireCodec, StarredNumberDecodesAsZero)
{
    // Stars contain no digit, so the field reads as 0 and all 13 bytes are used. A number that did
    // not fit therefore arrives as zero and not as a decoding error.
    std::string input = "N************";
    EXPECT_EQ(rt::DESTREAM(input), Value(0));
    EXPECT_EQ(input, "");
}

struct FieldCase {
    std::string field;
    double value;
};

TEST(WireCodec, ReadsNumberFieldsByTheDecimalRule)
{
    // Reading goes through white space, one optional sign, then digits with at most one point, and
    // stops at the first byte that does not fit. In "  - 5       " the blank after the sign stops
    // it before any digit, which gives 0 and not -5.
    const std::vector<FieldCase> cases = {
        {"           5", 5},
        {"          -7", -7},
        {"         +42", 42},
        {" \t\n\v\f\r  12", 12},
        {"       -3.75", -3.75},
        {"      1.5.25", 1.5},   // a second point ends the number
        {"       .5   ", 0.5},
        {"  12abc     ", 12},    // the number ends at the first other byte
        {"            ", 0},     // blank
        {"************", 0},
        {"     -      ", 0},     // a sign without digits
        {"   .        ", 0},
        {"  - 5       ", 0},     // white space is skipped only before the sign
        {"3", 3},                // fewer than 12 bytes
        {"", 0},
    };
    // Exact comparison of doubles is sound here, since values such as -3.75 and 0.5 have exact
    // binary forms. It treats 0 and -0.0 as equal; the sign of zero is checked by the tests that
    // use bits_of().
    for (const auto& c : cases)
        EXPECT_EQ(rt::wire::read_number_field(c.field), c.value) << '"' << c.field << '"';
}

// --- Decoding irregular input ------------------------------------------------------------

struct DecodeCase {
    const char* what;
    std::string input;
    Value value;
    // What DESTREAM must leave in the string; the expected `consumed` count of decode() is worked
    // out from its length.
    std::string rest;
};

TEST(WireCodec, DecodesIrregularInputToTheDocumentedValues)
{
    // Lengths and counts drop their fraction, and negative ones act as zero: "2.9" takes "ab" and
    // leaves "c". Missing string bytes shorten the string, while missing array elements become
    // nil: a count of 3 followed by one "U" gives three nils. An unknown letter uses up only
    // itself, so the field after "Z" stays in the input.
    const std::vector<DecodeCase> cases = {
        {"empty input", "", Value(), ""},
        {"nil", "U", Value(), ""},
        {"date letter", "Dxyz", Value(), "xyz"},
        {"callback letter", "B", Value(), ""},
        {"object letter", "OU", Value(), "U"},
        {"unknown letter", "Z" + field(3), Value(), field(3)},
        {"lower-case letter", "n" + field(3), Value(), field(3)},
        {"LF", "LF", Value(false), ""},
        {"LT", "LT", Value(true), ""},
        {"Lx", "Lx", Value(true), ""},
        {"lone L", "L", Value(true), ""},
        {"L followed by more", "LFU", Value(false), "U"},
        {"empty string", "C" + field(0), Value(""), ""},
        {"string cut short", "C          10abc", Value("abc"), ""},
        {"string length with a fraction", "C" + field("2.9") + "abc", Value("ab"), "c"},
        {"negative string length", "C" + field(-5) + "abc", Value(""), "abc"},
        {"string with a short length field", "C  3", Value(""), ""},
        {"number and rest", "N           5rest", Value(5), "rest"},
        {"number with a fraction", "N" + field("-3.75"), Value(-3.75), ""},
        {"number field of fewer than 12 bytes", "N  12", Value(12), ""},
        {"lone N", "N", Value(0), ""},
        {"array of three nils", "A           3U", rt::array(nullptr, nullptr, nullptr), ""},
        {"array whose elements run out", "A" + field(2) + "N" + field(1),
         rt::array(1, nullptr), ""},
        {"array count with a fraction", "A" + field("2.7") + "LFLTU",
         rt::array(false, true), "U"},
        {"negative array count", "A" + field(-3) + "U", Value(rt::Array{}), "U"},
        {"zero array count", "A" + field(0) + "U", Value(rt::Array{}), "U"},
        {"lone A", "A", Value(rt::Array{}), ""},
        {"array inside a cut array", "A" + field(1) + "A", rt::array(Value(rt::Array{})), ""},
        {"date, callback and object inside an array", "A" + field(4) + "DBON" + field(7),
         rt::array(nullptr, nullptr, nullptr, 7), ""},
    };
    for (const auto& c : cases) {
        // DESTREAM shortens its argument, so it works on a copy and the row's own input stays
        // whole for decode() below.
        std::string input = c.input;
        EXPECT_EQ(rt::DESTREAM(input), c.value) << c.what;
        EXPECT_EQ(input, c.rest) << c.what;
        // Irregular input is not an error: ok() holds in all these rows, and only the value shows
        // what was made of the bytes.
        const auto result = rt::wire::decode(c.input);
        EXPECT_TRUE(result.ok()) << c.what << ": " << result.error;
        EXPECT_EQ(result.consumed, c.input.size() - c.rest.size()) << c.what;
    }
}

TEST(WireCodec, CarriesEveryByteOfAStringUnchanged)
{
    std::string all;
    // The loop variable is an int because an 8-bit type could not reach 256, and the loop would
    // not end.
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const std::string bytes = rt::ENSTREAM(Value(all));
    // Checks the length header by itself. A round trip alone would also succeed if encoder and
    // decoder shared the same wrong idea of it.
    EXPECT_EQ(bytes.substr(0, 13), "C" + field(256));
    std::string input = bytes;
    EXPECT_EQ(rt::DESTREAM(input), Value(all));
    EXPECT_EQ(input, "");
}

TEST(WireCodec, EncodesStringsOfEveryShortLengthByteForByte)
{
    std::string text;
    // At the top of each pass `text` holds exactly `length` characters, as one is appended only
    // after the check. The number behind the string shows that the next tag starts right after the
    // last character, at whatever offset that falls.
    for (std::size_t length = 0; length <= 40; ++length) {
        EXPECT_EQ(rt::ENSTREAM(rt::array(text, 1)),
                  "A" + field(2) + "C" + field(static_cast<long long>(length)) + text + "N" +
                      field(1))
            << length;
        text += static_cast<char>('a' + length % 26);
    }
}

// The encoder writes a message into a buffer of its own and sizes a longer one first: both
// ways give the same bytes, around that buffer's size and well beyond it.
TEST(WireCodec, EncodesLongMessagesByteForByte)
{
    // With the 13 header bytes, lengths 16370, 16371 and 16372 make messages of 16383, 16384 and
    // 16385 bytes.
    for (const std::size_t length : {16000u, 16370u, 16371u, 16372u, 16400u, 70000u}) {
        const std::string text(length, 'x');
        EXPECT_EQ(rt::ENSTREAM(Value(text)), "C" + field(static_cast<long long>(length)) + text)
            << length;
    }
    // Numbers cost 13 bytes each, as does the array header: 1259 of them make 16380 bytes and 1260
    // make 16393, so the total steps over 16384 in the middle of an array and not inside one long
    // string.
    for (const std::size_t count : {1259u, 1260u, 1261u, 5000u}) {
        rt::Array numbers;
        std::string expected = "A" + field(static_cast<long long>(count));
        for (std::size_t i = 0; i < count; ++i) {
            // Spreads the numbers over different digit counts, so a misplaced element changes the
            // bytes. The same formula must be used for the expected text in the next line.
            numbers.push_back(Value(i * 7919 % 1000003));
            expected += "N" + field(static_cast<long long>(i * 7919 % 1000003));
        }
        EXPECT_EQ(rt::ENSTREAM(Value(std::move(numbers))), expected) << count;
    }
}

// --- Round trips -------------------------------------------------------------------------

TEST(WireCodec, WireValuesSurviveARoundTrip)
{
    // Only values the wire can carry exactly belong here: whole numbers within the 12-character
    // range, strings of any bytes, logicals, nil, and arrays of these. Anything rounded or
    // replaced belongs in the lossy table instead.
    const std::vector<Value> values = {
        Value(),
        Value(true),
        Value(false),
        Value(0),
        Value(-1),
        Value(999999999999.0),
        Value(-99999999999.0),
        Value(""),
        Value(std::string("\0A\r\n\x80\xFF", 6)),
        Value(std::string(70000, 'q')),
        Value(rt::Array{}),
        rt::array("event:lclick", 1),
        rt::array(rt::array(rt::array()), rt::array("x", nullptr, false), -42, "end"),
    };
    for (const Value& v : values) {
        const std::string bytes = rt::ENSTREAM(v);
        const auto result = rt::wire::decode(bytes);
        // Stops at a failed decode, since comparing its value and byte count would only add noise
        // to the real error.
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(result.value, v);
        EXPECT_EQ(result.consumed, bytes.size());
    }
}

struct LossyCase {
    const char* what;
    Value sent;
    Value received;
};

TEST(WireCodec, LossyValuesComeBackAsDocumented)
{
    const auto callback = Value::callback([](std::span<const Value>) { return Value(); });
    // The loss happens in the encoder for numbers: 2.5 is sent as 3, and 1e12 is sent as stars
    // that read as 0. A date, callback or object loses its content to a lone letter, which the
    // decoder turns into nil.
    const std::vector<LossyCase> cases = {
        {"fraction", Value(2.5), Value(3)},
        {"negative fraction", Value(-1.25), Value(-1)},
        {"too large", Value(1e12), Value(0)},
        {"too small", Value(-1e11), Value(0)},
        {"date", Value(rt::Date{2024, 5, 17}), Value()},
        {"callback", callback, Value()},
        {"object nested in an array", rt::array(std::make_shared<Dummy>(), "after"),
         rt::array(nullptr, "after")},
    };
    for (const auto& c : cases) {
        std::string input = rt::ENSTREAM(c.sent);
        EXPECT_EQ(rt::DESTREAM(input), c.received) << c.what;
        // Even when a value is lost, its bytes are used up in full, so a following value would
        // still be read from the right place.
        EXPECT_EQ(input, "") << c.what;
    }
}

// --- Fragments ---------------------------------------------------------------------------

struct PrefixCase {
    std::size_t length;
    Value value;
};

TEST(WireCodec, APrefixOfAValueDecodesToItsDocumentedPart)
{
    const std::string whole = "A           4C           4ShowN           5LTU";
    // Offsets in `whole`: "A" is at 0, its count fills 1 to 12, "C" is at 13, the length fills 14
    // to 25, "Show" 26 to 29, "N" is at 30, its field fills 31 to 42, "LT" is at 43 and 44, and
    // "U" at 45. Because fields are right-aligned, a prefix of 42 bytes still has only blanks for
    // the number and gives 0; byte 43 brings the 5.
    const std::vector<PrefixCase> cases = {
        {0, Value()},
        {1, Value(rt::Array{})},                              // no count yet
        {12, Value(rt::Array{})},                             // count field still blank
        {13, rt::array(nullptr, nullptr, nullptr, nullptr)},  // count read, no elements
        {14, rt::array("", nullptr, nullptr, nullptr)},
        {26, rt::array("", nullptr, nullptr, nullptr)},
        {28, rt::array("Sh", nullptr, nullptr, nullptr)},
        {30, rt::array("Show", nullptr, nullptr, nullptr)},
        {31, rt::array("Show", 0, nullptr, nullptr)},
        {42, rt::array("Show", 0, nullptr, nullptr)},
        {43, rt::array("Show", 5, nullptr, nullptr)},
        {44, rt::array("Show", 5, true, nullptr)},  // a lone "L" reads as true
        {45, rt::array("Show", 5, true, nullptr)},
        {46, rt::array("Show", 5, true, nullptr)},
    };
    for (const auto& c : cases) {
        const auto result = rt::wire::decode(std::string_view(whole).substr(0, c.length));
        EXPECT_TRUE(result.ok()) << c.length;
        EXPECT_EQ(result.value, c.value) << "prefix of " << c.length << " bytes";
    }
}

TEST(WireCodec, EveryPrefixIsConsumedWhole)
{
    // Makes 91 bytes, with an inner array of 45, so cuts also fall inside a nested array, where
    // both levels must be filled up with nil.
    const std::string whole =
        rt::ENSTREAM(rt::array(rt::array("nested", 12), "text", -3, false, nullptr));
    for (std::size_t length = 0; length <= whole.size(); ++length) {
        std::string input = whole.substr(0, length);
        // A cut message decodes as ok and fully consumed, so neither tells the caller that bytes
        // are missing. Code that receives fragments must know the message length by other means
        // before it decodes.
        const auto result = rt::wire::decode(input);
        EXPECT_TRUE(result.ok()) << length;
        EXPECT_EQ(result.consumed, length);
        rt::DESTREAM(input);
        EXPECT_EQ(input, "") << length;
    }
}

TEST(WireCodec, DestreamReadsSuccessiveValuesFromOneString)
{
    const Value first = rt::array("return", 6);
    const Value second = Value("between");
    const Value third = Value(-12);
    // Values need no separator, because each one's tag, length or count fixes where it ends.
    std::string input = rt::ENSTREAM(first) + rt::ENSTREAM(second) + rt::ENSTREAM(third);
    const std::string after_first = rt::ENSTREAM(second) + rt::ENSTREAM(third);

    EXPECT_EQ(rt::DESTREAM(input), first);
    EXPECT_EQ(input, after_first);
    EXPECT_EQ(rt::DESTREAM(input), second);
    EXPECT_EQ(input, rt::ENSTREAM(third));
    EXPECT_EQ(rt::DESTREAM(input), third);
    EXPECT_EQ(input, "");
    // Reading from an empty string gives nil, the same value as a transmitted "U". A caller
    // looping over messages must test whether the string is empty, not whether the result is nil.
    EXPECT_EQ(rt::DESTREAM(input), Value());
    EXPECT_EQ(input, "");
}

// --- Limits ------------------------------------------------------------------------------

TEST(WireCodecLimits, NestingUpToTheLimitIsAccepted)
{
    // The number sits inside the innermost permitted array: only arrays count as levels, so a
    // plain value at the bottom does not go over the limit.
    const std::string input = nested_arrays(rt::wire::kMaxNestingDepth, "N" + field(9));
    const auto result = rt::wire::decode(input);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.consumed, input.size());
    Value v = result.value;
    // Unwraps one level per pass; at() counts from 1, so at(1) is the sole element. The ASSERT
    // lines stop the test before at() is used on something that is not an array of one.
    for (int depth = 0; depth < rt::wire::kMaxNestingDepth; ++depth) {
        ASSERT_TRUE(v.is_array()) << depth;
        ASSERT_EQ(v.array().size(), 1u);
        v = v.at(1);
    }
    EXPECT_EQ(v, Value(9));
}

TEST(WireCodecLimits, NestingOnePastTheLimitIsRefused)
{
    const std::string input = nested_arrays(rt::wire::kMaxNestingDepth + 1, "N" + field(9));
    const auto result = rt::wire::decode(input);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error, "decode: nesting deeper than 64");
    // A refused message yields nil as a whole, not the part decoded before the limit was met.
    EXPECT_TRUE(result.value.is_nil());

    // Even an empty array one level too deep is refused, and DESTREAM consumes it all.
    std::string destreamed = nested_arrays(rt::wire::kMaxNestingDepth, "A" + field(0)) + "rest";
    // DESTREAM has no way to report an error here except through nil and an emptied string. The
    // trailing "rest" goes too, so decoding cannot resume in the middle of a refused message.
    EXPECT_EQ(rt::DESTREAM(destreamed), Value());
    EXPECT_EQ(destreamed, "");
}

TEST(WireCodecLimits, DeepNestingFarPastTheLimitDoesNotExhaustTheStack)
{
    // About 2.6 million bytes of nested headers. Descending one call per level through all of them
    // could overflow the stack, so the depth must be checked on the way down and not after the
    // whole message is read.
    const std::string input = nested_arrays(200000, "U");
    const auto result = rt::wire::decode(input);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.consumed, input.size());
}

TEST(WireCodecLimits, AnArrayMayClaimUpToTheMissingLimitBeyondTheBytesLeft)
{
    // The decoder tests a claim against the bytes left plus this allowance. One byte is the least
    // an element can take, so bytes left is an upper bound on the elements really present.
    const std::size_t limit = rt::wire::kMaxMissingElements;

    // Nothing left: exactly the limit of nil elements.
    auto result = rt::wire::decode("A" + field(static_cast<long long>(limit)));
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.value.array().size(), limit);
    // at() counts from 1, so this is the last element and shows that padding reaches the very end.
    EXPECT_TRUE(result.value.at(limit).is_nil());

    // Three one-byte elements left: three more.
    result = rt::wire::decode("A" + field(static_cast<long long>(limit + 3)) + "UUU");
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.value.array().size(), limit + 3);
    EXPECT_TRUE(result.value.at(limit + 3).is_nil());
}

TEST(WireCodecLimits, AnArrayClaimingOneMoreIsRefused)
{
    const std::size_t limit = rt::wire::kMaxMissingElements;
    // Both inputs are one past what the test above accepts: limit + 1 with nothing left, and limit
    // + 4 with three bytes left.
    for (const std::string& input :
         {"A" + field(static_cast<long long>(limit + 1)),
          "A" + field(static_cast<long long>(limit + 4)) + "UUU"}) {
        const auto result = rt::wire::decode(input);
        EXPECT_FALSE(result.ok()) << input;
        // rfind with start position 0 returns 0 only when the text begins with the prefix. The
        // rest of the wording is left open, so it can change without breaking this test.
        EXPECT_EQ(result.error.rfind("decode: ", 0), 0u) << result.error;
        EXPECT_TRUE(result.value.is_nil());
        EXPECT_EQ(result.consumed, input.size());
    }
}

TEST(WireCodecLimits, AHugeCountIsRefusedBeforeAnyMemoryIsTaken)
{
    const auto result = rt::wire::decode("A999999999999U");
    EXPECT_FALSE(result.ok());
    // The remaining bytes are counted after the 12-byte count field, so only the "U" is left.
    EXPECT_EQ(result.error, "decode: array claims 999999999999 elements but only 1 bytes remain");
}

TEST(WireCodecLimits, AHugeStringLengthTakesOnlyTheBytesPresent)
{
    // A string length is cut to the bytes present instead of being refused, because the result can
    // then be no longer than the input. An array count has no such bound, as padding creates
    // elements out of nothing.
    std::string input = "C999999999999abc";
    EXPECT_EQ(rt::DESTREAM(input), Value("abc"));
    EXPECT_EQ(input, "");
}

// The elements that an array pads with nil are limited, not just its claim: an element that
// takes many bytes must not leave the array free to pad with as many nils.
TEST(WireCodecLimits, NilPaddingAfterALongElementIsLimited)
{
    const std::size_t limit = rt::wire::kMaxMissingElements;
    const std::string number = "N" + field(5);

    // One real element and `limit` nils. The number takes 13 bytes, so the claim is well below
    // bytes left plus limit, and it is the padding that sits exactly at its maximum.
    auto result = rt::wire::decode("A" + field(static_cast<long long>(limit + 1)) + number);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.value.array().size(), limit + 1);
    EXPECT_EQ(result.value.at(1), Value(5));

    // The claim still passes the test against the bytes left, which allows up to limit + 13. Only
    // after the number has used its 13 bytes does it show that limit + 1 nils would be needed.
    result = rt::wire::decode("A" + field(static_cast<long long>(limit + 2)) + number);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error.rfind("decode: ", 0), 0u) << result.error;
}

// A chain of arrays, each claiming as many elements as the bytes after it allow and all
// ending in one long string, would otherwise pad every level with as many nils as the
// string has bytes: memory far beyond the size of the input.
TEST(WireCodecLimits, NestedClaimsCannotMultiplyTheInput)
{
    const std::string text(100000, 't');
    std::string tail = "C" + field(static_cast<long long>(text.size())) + text;
    // Builds from the inside out, so `tail` is exactly what follows the new count field, and each
    // claim is the largest the byte test allows. The first is 100013 plus the allowance, though
    // just one element follows it. Only the refusal is asserted, not which of the limits causes
    // it.
    for (int level = 0; level < rt::wire::kMaxNestingDepth; ++level) {
        const auto claim = static_cast<long long>(tail.size() + rt::wire::kMaxMissingElements);
        tail = "A" + field(claim) + tail;
    }
    const auto result = rt::wire::decode(tail);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.consumed, tail.size());
}

// The values of one message are counted, padding nils included, so that one-byte elements
// cannot make a frame take forty times its size.
TEST(WireCodecLimits, AMessageMayHoldUpToTheElementLimit)
{
    const std::size_t limit = rt::wire::kMaxDecodedElements;
    // The array itself is one of the values.
    const std::string nils(limit - 1, 'U');
    auto result = rt::wire::decode("A" + field(static_cast<long long>(limit - 1)) + nils);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.value.array().size(), limit - 1);

    // Nested: an array of arrays of one nil each, 1 + 2n values.
    const std::size_t pairs = (limit - 1) / 2;
    std::string nested = "A" + field(static_cast<long long>(pairs));
    for (std::size_t i = 0; i < pairs; ++i)
        nested += "A" + field(1) + "U";
    result = rt::wire::decode(nested);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.value.array().size(), pairs);
}

TEST(WireCodecLimits, AMessageOfOneValueMoreIsRefused)
{
    const std::size_t limit = rt::wire::kMaxDecodedElements;
    // With a limit of 8192 this is 4096 pairs, so 1 + 2 * 4096 = 8193 values. The outer claim of
    // 4096 is acceptable by itself, so the excess appears only while inner arrays are read, which
    // requires one count across all levels.
    const std::size_t pairs = (limit - 1) / 2 + 1;
    std::string nested = "A" + field(static_cast<long long>(pairs));
    for (std::size_t i = 0; i < pairs; ++i)
        nested += "A" + field(1) + "U";
    const std::string flat = "A" + field(static_cast<long long>(limit)) + std::string(limit, 'U');
    for (const std::string& input : {flat, nested}) {
        const auto result = rt::wire::decode(input);
        // Prints only the start, as these inputs run to thousands of bytes.
        EXPECT_FALSE(result.ok()) << input.substr(0, 40);
        EXPECT_EQ(result.error.rfind("decode: ", 0), 0u) << result.error;
        EXPECT_TRUE(result.value.is_nil());
        EXPECT_EQ(result.consumed, input.size());
    }
}

TEST(WireCodecLimits, AClaimBeyondTheElementLimitIsRefusedBeforeItsElements)
{
    // Sixteen million nils: bytes enough for the claim, far too many values.
    const std::size_t count = 16u * 1000u * 1000u;
    const std::string input = "A" + field(static_cast<long long>(count)) + std::string(count, 'U');
    const auto result = rt::wire::decode(input);
    // The array has already been counted when its claim is tested, so 8191 more values means a
    // limit of 8192 in all.
    EXPECT_EQ(result.error, "decode: array claims 16000000 elements but only 8191 more values "
                            "fit in one message");
    EXPECT_EQ(result.consumed, input.size());
}

// --- The fast number paths against printf and strtod -------------------------------------

// The number field as printf writes it: the form the wire has always had.
std::string printf_number_field(double value)
{
    // Uses the codec's own rounding, so comparisons with this model check the digits, blanks and
    // range but not the rounding rule itself. That rule is pinned by the hand-written table of
    // number cases.
    const double rounded = rt::wire::round_half_away_from_zero(value);
    // Written as a negated range so that NaN, which fails both comparisons, also gets stars. The
    // test must precede the cast below, because converting a double that long long cannot hold is
    // undefined.
    if (!(rounded >= -99999999999.0 && rounded <= 999999999999.0))
        return std::string(12, '*');
    char text[32];
    std::snprintf(text, sizeof text, "%12lld", static_cast<long long>(rounded));
    return text;
}

// A field read by copying out the sign, digits and first point and calling strtod.
double strtod_number_field(std::string_view field)
{
    std::size_t i = 0;
    // strchr also finds the terminating zero of its search string, so without the last condition a
    // zero byte in the field would be skipped as white space.
    while (i < field.size() && std::strchr(" \t\n\v\f\r", field[i]) && field[i] != '\0')
        ++i;
    std::string number;
    if (i < field.size() && (field[i] == '-' || field[i] == '+'))
        number += field[i++];
    bool digits = false;
    bool point = false;
    // Only digits and one point are copied, which keeps strtod from using syntax the wire does not
    // have: "1e5" reaches it as "1" and "0x1A" as "0".
    for (; i < field.size(); ++i) {
        const char c = field[i];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && !point)
            point = true;
        else
            break;
        number += c;
    }
    // Without a digit the result is plain 0, even after a minus sign. With one, strtod keeps the
    // sign, so "-0" gives -0.0, and the codec must do the same to pass the bit comparison.
    return digits ? std::strtod(number.c_str(), nullptr) : 0;
}

// Compares doubles more strictly than ==, which cannot tell 0 from -0.0. Copying the bytes avoids
// the undefined behaviour of reading a double through an integer pointer.
std::uint64_t bits_of(double d)
{
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

TEST(WireCodecNumbers, FieldsMatchPrintfOnTheEdges)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double max = 999999999999.0;
    const double min = -99999999999.0;
    // nextafter gives the closest double on one side of a tie: just below max + 0.5 still rounds
    // to 999999999999, while max + 0.5 itself rounds to 13 digits and becomes stars. -9999999999.5
    // rounds to -10000000000, which fills all 12 characters and must still be accepted.
    const std::vector<double> cases = {
        0, -0.0, tiny, -tiny, 1, -1, 9, 10, 99, 100, 101, 12345, -12345, 4294967296.0,
        0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994,
        std::nextafter(0.5, 1.0), std::nextafter(-0.5, -1.0), 0.1, -9.5, 1234.5678,
        99999999999.5, -9999999999.5,  // round up to one more digit
        max, max + 0.4, max + 0.5, std::nextafter(max + 0.5, 0.0), max + 1, 1e12 + 0.5,
        min, min - 0.4, min - 0.5, std::nextafter(min - 0.5, 0.0), min - 1,
        9007199254740992.0, -9007199254740992.0, 1e300, -1e300, inf, -inf, nan, -nan,
        // Where the digit groups and the whole-number paths change.
        999, 1000, 1001, 999999, 1000000, 999999.5, 999999.4, 1000001, 99999999, 100000000,
        123456789, 999999999, 1000000000, 123456789012, -999, -1000, -999999, -1000000,
        -9999999, -10000000, -99999999, -100000000, -12345678901, -999999.5};
    for (const double value : cases)
        EXPECT_EQ(rt::wire::number_field(value), printf_number_field(value))
            << debug_text(Value(value));
}

TEST(WireCodecNumbers, FieldsMatchPrintfForRandomValues)
{
    // The fixed seed makes a failing value come up again on the next run with the same library.
    std::mt19937_64 random(12);
    // Reaches past both ends of the valid range, so roughly half of these values must come out as
    // stars.
    std::uniform_real_distribution<double> near_range(-2e11, 2e12);
    // Both bounds are inclusive and lie one past the last valid number on their side.
    std::uniform_int_distribution<long long> whole(-100000000000LL, 1000000000000LL);
    for (int i = 0; i < 100000; ++i) {
        // Besides arbitrary values this tries exact ties, whole numbers, and small numbers in
        // eighths. Halves and eighths of this size are exact in a double, so the ties really are
        // ties.
        const double values[] = {near_range(random),
                                 static_cast<double>(whole(random)) + 0.5,
                                 static_cast<double>(whole(random)),
                                 static_cast<double>(whole(random) % 100000) / 8};
        for (const double value : values)
            ASSERT_EQ(rt::wire::number_field(value), printf_number_field(value)) << value;
    }
}

TEST(WireCodecNumbers, FieldsReadAsStrtodReadsThem)
{
    const std::vector<std::string> cases = {
        "           0", "          -0", "          +0", "000000000012", "999999999999",
        "-99999999999", "-00000000000", "      12.   ", "  12 34     ", "       1e5  ",
        "       0x1A ", "        -.5 ", "   -0.0     ", "      +-5   ", "9",
        "12345678901234567890",        // longer than a field: more digits than 64 bits hold
        "1234567890123456",  "123456789012345", "  \r\n99\t  ",
        // Around the shape the encoder writes: blanks, then digits to the end.
        "    12345678", "   123456789", "    00000007", "     1 2    ", "          1 ",
        "    \t     5", "    1234567.", "    -1234567"};
    // The loop variable hides the helper function field() inside this loop, as does the local
    // string in the random loop below.
    for (const auto& field : cases)
        EXPECT_EQ(bits_of(rt::wire::read_number_field(field)),
                  bits_of(strtod_number_field(field)))
            << '"' << field << '"';

    // Random fields over the bytes that matter to the reader.
    const std::string alphabet = " \t+-.0123456789x*";
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (int i = 0; i < 100000; ++i) {
        std::string field(12, ' ');
        // Bytes before the random start stay blank, which keeps many fields close to the
        // right-aligned form. A start of 12 leaves the field entirely blank.
        for (std::size_t k = random() % 13; k < 12; ++k)
            field[k] = alphabet[pick(random)];
        ASSERT_EQ(bits_of(rt::wire::read_number_field(field)),
                  bits_of(strtod_number_field(field)))
            << '"' << field << '"';
    }
}

// The decoder reads the fields the encoder writes (blanks, then digits) on a path of its
// own, for numbers, array runs of numbers and string lengths alike; every other field goes
// the general way. Fields near that shape, one byte changed to one the word tricks could
// mistake, must read as strtod reads them on every path.
TEST(WireCodecNumbers, DecodedFieldsReadAsStrtodReadsThem)
{
    // The zero byte is added as a char, since inside a literal it would end the string early. '/'
    // and ':' are the neighbours of '0' and '9', and 0xB9 is '9' with its top bit set, so a loose
    // digit test would let them through.
    const std::string tricky =
        std::string(" \t+-.0123456789x*/:!") + '\0' + "\x10\x80\xA0\xB0\xB9\xFF";
    std::mt19937 random(11);
    std::uniform_int_distribution<std::size_t> pick(0, tricky.size() - 1);
    // Half the fields are a random tail of tricky bytes; the other half start in the encoder's
    // shape. Captured by reference, the generator moves on with each call, so successive fields
    // differ.
    auto random_field = [&] {
        std::string text(12, ' ');
        if (random() % 2) {
            for (std::size_t k = random() % 13; k < 12; ++k)
                text[k] = tricky[pick(random)];
        } else {
            // Starts at position 4 to 12, giving eight digits at most and sometimes none.
            for (std::size_t k = 4 + random() % 9; k < 12; ++k)
                text[k] = static_cast<char>('0' + random() % 10);
            // Three times in four one byte is replaced, anywhere in the field; the remaining
            // quarter keeps the regular shape, so the decoder's own path for it is exercised too.
            if (random() % 4 != 0)
                text[random() % 12] = tricky[pick(random)];
        }
        return text;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::string number = random_field();
        const auto one = rt::wire::decode("N" + number);
        ASSERT_TRUE(one.ok()) << one.error;
        ASSERT_EQ(bits_of(one.value.number()), bits_of(strtod_number_field(number)))
            << '"' << number << '"';

        // One to six numbers in a row, so regular and irregular fields stand next to each other
        // and a run may have to leave the fast path at any element.
        std::vector<std::string> run(1 + random() % 6);
        std::string input = "A" + field(static_cast<long long>(run.size()));
        for (std::string& element : run) {
            element = random_field();
            input += "N" + element;
        }
        const auto array = rt::wire::decode(input);
        ASSERT_TRUE(array.ok()) << array.error;
        ASSERT_EQ(array.value.array().size(), run.size());
        // Checks the elements after an irregular one as well: a field that needs the general path
        // must not shift or spoil its neighbours.
        for (std::size_t k = 0; k < run.size(); ++k)
            ASSERT_EQ(bits_of(array.value.array()[k].number()),
                      bits_of(strtod_number_field(run[k])))
                << '"' << run[k] << "\" in \"" << input << '"';

        const std::string length = random_field();
        const std::string text(40, 't');
        const double claimed = strtod_number_field(length);
        // Clamps before converting, so the cast sees a value from 0 to 40 and drops any fraction:
        // "2.9" takes 2 bytes, and a claim of 75 takes all 40.
        const std::size_t taken =
            claimed <= 0 ? 0 : static_cast<std::size_t>(std::min<double>(claimed, text.size()));
        const auto string = rt::wire::decode("C" + length + text);
        ASSERT_TRUE(string.ok()) << string.error;
        ASSERT_EQ(string.value.string().size(), taken) << '"' << length << '"';
        // One tag byte and the whole length field are used even when the field holds no digits;
        // only the text part varies.
        ASSERT_EQ(string.consumed, 1 + 12 + taken) << '"' << length << '"';
    }
}

}  // namespace
