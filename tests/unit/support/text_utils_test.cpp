#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtserver/support/text_utils.h"
#include "support/settings.h"

using rt::Value;

namespace {

// The arguments are Values, not strings and integers, so that a row can pass nil, a fraction or a
// negative number.
struct StufCase {
    Value text, position, count, insertion;
    std::string expected;
};

TEST(Stuf, ReplacesInsertsOverwritesAndRemoves)
{
    // Positions count from 1: for "abcdef", 3, 2, "XY" the first two characters stay, "cd" goes
    // and "XY" takes its place. With a nil count, "XYZ" at position 6 asks to remove three
    // characters but finds only one, so the text grows to "abcdeXYZ". The last row holds a NUL,
    // which is replaced like any other character.
    const StufCase cases[] = {
        {"abcdef", 3, 2, "XY", "abXYef"},
        {"abcdef", 3, {}, "XY", "abXYef"},   // count defaults to the insertion: overwrite
        {"abcdef", 3, 2, {}, "abef"},        // no insertion: removal
        {"abc", 4, 0, "d", "abcd"},          // just past the end: append
        {"abc", 9, 0, "d", "abcd"},          // far past the end: no padding
        {"abcdef", 5, 9, "X", "abcdX"},      // a count past the end removes the rest
        {"abcdef", 2, 0, "XY", "aXYbcdef"},  // count 0: pure insertion
        {"abcdef", 0, 1, "X", "Xbcdef"},     // positions below 1 count as 1
        {"abcdef", -5, 1, "X", "Xbcdef"},
        {"abcdef", 3, -2, "X", "abXcdef"},   // a negative count removes nothing
        {"abcdef", 2.9, 1.9, "X", "aXcdef"}, // fractions are cut off
        {"abcdef", 6, {}, "XYZ", "abcdeXYZ"},
        {"", 1, 0, "X", "X"},
        {{}, 1, 0, "X", "X"},                // nil text reads as ""
        {std::string("a\0b", 3), 2, 1, "X", "aXb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rt::STUF(c.text, c.position, c.count, c.insertion), Value(c.expected))
            << rt::debug_text(c.text) << " " << rt::debug_text(c.position) << " "
            << rt::debug_text(c.count) << " " << rt::debug_text(c.insertion);
}

struct TrimCase {
    Value text, set;
    std::string left, right, all;
};

TEST(Trims, RemoveCharactersOfTheSetFromEachEnd)
{
    // A nil set and an empty set differ: nil stands for the blank alone, so tabs stay, while ""
    // trims nothing. A text made up entirely of characters from the set becomes empty from either
    // end.
    const TrimCase cases[] = {
        {"xxabcxx", "x", "abcxx", "xxabc", "abc"},
        {"xxx", "x", "", "", ""},
        {"  a b  ", {}, "a b  ", "  a b", "a b"},  // default set: the blank
        {"\t a \t", {}, "\t a \t", "\t a \t", "\t a \t"},
        {"\t a \t", " \t", "a \t", "\t a", "a"},
        {"xyabcyx", "yx", "abcyx", "xyabc", "abc"},  // the set is a set, not a sequence
        {"xxabc", "", "xxabc", "xxabc", "xxabc"},    // the empty set trims nothing
        {"", "x", "", "", ""},
        {"abc", "x", "abc", "abc", "abc"},
        {{}, "x", "", "", ""},
    };
    for (const auto& c : cases) {
        const std::string where = rt::debug_text(c.text) + " " + rt::debug_text(c.set);
        EXPECT_EQ(rt::LTRIMS(c.text, c.set), Value(c.left)) << where;
        EXPECT_EQ(rt::RTRIMS(c.text, c.set), Value(c.right)) << where;
        EXPECT_EQ(rt::ALLTRIMS(c.text, c.set), Value(c.all)) << where;
    }
}

struct SplitCase {
    Value text, separator, trim, quotes;
    std::vector<std::string> fields;
};

// Wraps the expected fields in an array Value, so that a whole result is compared at once, the
// number of fields included.
Value texts(const std::vector<std::string>& fields)
{
    rt::Array a;
    for (const auto& f : fields)
        a.emplace_back(f);
    return Value(std::move(a));
}

TEST(Split, CutsAtEverySeparatorOutsideQuotedParts)
{
    // There is one more field than there are separators that cut, so empty text still gives one
    // empty field. Trimming comes before the quote test: in " 'a, b' , c " the leading blank is
    // dropped first, and the quote then counts as the first character and protects the comma.
    // Quotes stay in the field, and a quote later in a field is ordinary text.
    const SplitCase cases[] = {
        {"a,b,,c", ",", {}, {}, {"a", "b", "", "c"}},
        {"a,", ",", {}, {}, {"a", ""}},
        {",a", ",", {}, {}, {"", "a"}},
        {"", ",", {}, {}, {""}},
        {"abc", ",", {}, {}, {"abc"}},
        {"a::b::", "::", {}, {}, {"a", "b", ""}},  // a separator of several characters
        {"a:b::c", "::", {}, {}, {"a:b", "c"}},
        {"a,b", "", {}, {}, {"a,b"}},              // an empty separator never matches
        {"a,b", {}, {}, {}, {"a,b"}},
        {{}, ",", {}, {}, {""}},
        // Trimming around fields.
        {" a , b ", ",", " ", {}, {"a", "b"}},
        {" , ", ",", " ", {}, {"", ""}},
        {"   ", ",", " ", {}, {""}},
        {"a , ", ",", " ", {}, {"a", ""}},
        {"-a-,--b", ",", "-", {}, {"a", "b"}},
        // Quoted parts.
        {"'x,y',z", ",", {}, "'", {"'x,y'", "z"}},
        {"'x,y,z", ",", {}, "'", {"'x,y,z"}},          // unclosed: runs to the end
        {"a,'b,c'd,e", ",", {}, "'", {"a", "'b,c'd", "e"}},  // text after the quote joins
        {"a,b'c,d'", ",", {}, "'", {"a", "b'c", "d'"}},  // a quote counts only first
        {"\"a,b\",'c,d'", ",", {}, "'\"", {"\"a,b\"", "'c,d'"}},
        {"'a\",b',c", ",", {}, "'\"", {"'a\",b'", "c"}},  // closed by the same character
        {" 'a, b' , c ", ",", " ", "'", {"'a, b'", "c"}},
        {"'',x", ",", {}, "'", {"''", "x"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rt::SPLIT(c.text, c.separator, c.trim, c.quotes), texts(c.fields))
            << rt::debug_text(c.text) << " sep " << rt::debug_text(c.separator) << " trim "
            << rt::debug_text(c.trim) << " quotes " << rt::debug_text(c.quotes);
}

TEST(Split, GivesAFreshArrayEachTime)
{
    Value first = rt::SPLIT("a,b", ",");
    // Writes into the returned array; if calls shared one array, the next result would begin with
    // "changed".
    first.array()[0] = "changed";
    EXPECT_EQ(rt::SPLIT("a,b", ","), rt::array("a", "b"));
}

struct JoinCase {
    Value elements, separator;
    std::string expected;
};

// Dates follow the process's date format; the start-up hook sets this one.
class Join : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings belong to the whole process, so the old format is kept and put back for the
        // tests that follow.
        m_saved = rt::support::process_settings().date_format;
        rt::support::process_settings().date_format = "YYYY.MM.DD";
    }
    void TearDown() override { rt::support::process_settings().date_format = m_saved; }

private:
    std::string m_saved;
};

TEST_F(Join, PutsTheSeparatorBeforeEveryElementAfterTheFirst)
{
    // An element without a text form, such as nil, an empty date, a logical or a nested array,
    // adds nothing but keeps its separator. That is why the row with dates has three bars in a
    // row: the empty date and true both stand between them.
    const JoinCase cases[] = {
        {rt::array("a", 1, nullptr, "b"), "-", "a-1--b"},
        {rt::Array{}, "-", ""},
        {rt::array("x"), "-", "x"},
        {rt::array(nullptr, nullptr), ", ", ", "},
        {rt::array(rt::Date{2007, 3, 5}, rt::Date{}, true, -2.5, 12), "|",
         "2007.03.05|||-2.5|12"},
        {rt::array("a", "b"), "", "ab"},
        {rt::array("a", "b"), {}, "ab"},
        {rt::array(rt::array("nested"), "b"), "+", "+b"},
        {"not an array", ",", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rt::JOIN(c.elements, c.separator), Value(c.expected))
            << rt::debug_text(c.elements);
}

TEST_F(Join, WritesDatesInTheProcessDateFormat)
{
    // Changed after SetUp, so JOIN must read the setting at the time of the call. TearDown
    // restores the format saved before both changes.
    rt::support::process_settings().date_format = "DD/MM/YYYY";
    EXPECT_EQ(rt::JOIN(rt::array(rt::Date{2007, 3, 5}, rt::Date{}), ";"), Value("05/03/2007;"));
}

TEST_F(Join, UndoesSplitOfPlainText)
{
    // Splits into five fields, "one", "", "two", "three" and "", whose empty ones bring back the
    // doubled and the trailing separator. This holds without trimming, which would lose
    // characters.
    const Value text = "one;;two;three;";
    EXPECT_EQ(rt::JOIN(rt::SPLIT(text, ";"), ";"), text);
}

// The expected value is a double because results reach 4294967295, beyond a signed 32-bit integer.
struct HexByteCase {
    Value text;
    double expected;
};

TEST(Whex2Byte, ReadsAsScanfHexDoes)
{
    // Leading white space, one sign and a 0x prefix are accepted, then digits are read up to the
    // first other character. A minus sign wraps the result: "-0x10" gives 4294967296 - 16 =
    // 4294967280. The sign must touch the digits, so "- 1" gives 0.
    const HexByteCase cases[] = {
        {"4a", 74},
        {"4A", 74},
        {"zz", 0},
        {"", 0},
        {"0x1F", 31},
        {"0X0a", 10},
        {"0xg", 0},          // "0x" without a digit: the "0" alone
        {"12g4", 0x12},      // stops at the first non-digit
        {"  ff", 255},
        {"\t\n\v\f\r 7", 7},
        {"+10", 16},
        {"-1", 4294967295.0},  // negated modulo 2^32
        {"-0x10", 4294967280.0},
        {"FFFFFFFF", 4294967295.0},
        {"100000000", 4294967295.0},  // too large: the largest value
        {"- 1", 0},
        {{}, 0},
        {65, 0},  // not text
    };
    for (const auto& c : cases)
        EXPECT_EQ(rt::WHEX2BYTE(c.text), Value(c.expected)) << rt::debug_text(c.text);
}

TEST(Whex2Str, TurnsDigitPairsIntoBytes)
{
    // White space ends a pair early, so "4 1" gives the two bytes 04 and 01, not 41. Each pair is
    // read as a number and cut to one byte. Results with a zero byte state their length, and
    // "\x00" "A" is written in two pieces because A would otherwise be taken as another hex digit.
    const std::pair<Value, std::string> cases[] = {
        {"41 42 43", "ABC"},
        {"414243", "ABC"},
        {"41 4", std::string("A\x04")},
        {"  41\t42\r\n43  ", "ABC"},
        {"4 1", std::string("\x04\x01", 2)},
        {"00ff", std::string("\x00\xff", 2)},
        {"zz41", std::string("\x00" "A", 2)},  // invalid digits give 0
        {"-1", "\xff"},                         // 0xFFFFFFFF modulo 256
        {"", ""},
        {"   ", ""},
        {{}, ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(rt::WHEX2STR(text), Value(expected)) << rt::debug_text(text);
}

}  // namespace
