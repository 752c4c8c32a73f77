// The trace form of values, whole and cut to a prefix.

#include "client/frame_trace.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using rt::Value;
using rt::client::trace_value;
using rt::client::trace_text_prefix;
using rt::client::trace_value_prefix;

// The limit counts characters of the trace text, quotes and escapes included, but not the three
// dots. With limit 10 a long string gives the quote, nine x and the dots. A cut may fall inside an
// escape.
TEST(TraceValuePrefix, IsTheTraceTextCutAtTheLimit)
{
    struct Case {
        const char* what;
        Value value;
        std::size_t limit;
        std::string expected;
    };
    const Case cases[] = {
        {"short string", Value("ab\n\x01"), 40, "\"ab\\n\\x01\""},
        {"short array", rt::array("Show", 5, true, Value()), 40, "[\"Show\", 5, true, nil]"},
        {"exactly the limit", Value(std::string(8, 'x')), 10, "\"xxxxxxxx\""},
        {"long string", Value(std::string(1000, 'x')), 10, "\"xxxxxxxxx..."},
        {"escapes", Value(std::string(100, '\x7f')), 10, "\"\\x7F\\x7F\\..."},
        {"long array", rt::array(1, 22, 333, 4444), 10, "[1, 22, 33..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(trace_value_prefix(c.value, c.limit), c.expected);
        if (c.value.is_string()) {
            EXPECT_EQ(trace_text_prefix(c.value.string(), c.limit), c.expected);
        }
        // An expected text within the limit was not cut, so it must equal the whole form too. A
        // cut one is three characters longer than the limit: 13 for 10.
        if (c.expected.size() <= c.limit) {
            EXPECT_EQ(trace_value(c.value), c.expected);
        }
    }
}

TEST(TraceValuePrefix, AHugeValueGivesAShortText)
{
    rt::Array numbers(8000, Value(123456));
    numbers.push_back(Value(std::string(std::size_t{1} << 20, 'x')));
    const std::string text = trace_value_prefix(Value(std::move(numbers)), 80);
    // 80 characters and the three dots.
    EXPECT_EQ(text.size(), 83u);
    EXPECT_EQ(text.substr(0, 16), "[123456, 123456,");
}

}  // namespace

namespace {

TEST(TraceLine, ShowsDirectionAwaitAndFlaggedElements)
{
    using rt::client::Direction;
    using rt::client::trace_line;
    // Flag 1 gives "await", and flag 4 turns element 1 into @1, while the plain number 36 stays as
    // it is.
    EXPECT_EQ(trace_line(Direction::FromServer, 1u | 4u,
                         rt::array("MessageBox", 1, "Do you want to exit?", "Question", 36)),
              "<- await [\"MessageBox\", @1, \"Do you want to exit?\", \"Question\", 36]");
    // The extra space after "post" makes the values line up with those after "await".
    EXPECT_EQ(trace_line(Direction::ToServer, 0, rt::array("return", 7)), "-> post  [\"return\", 7]");
    EXPECT_EQ(trace_line(Direction::ToServer, 0, Value("x\n")), "-> post  \"x\\n\"");
}

}  // namespace
