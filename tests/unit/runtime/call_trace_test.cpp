// The call trace describes a frame's arguments only when a report asks, and then copies no
// more of a long text than a report can show.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtserver/runtime/call_trace.h"

namespace {

using rt::Value;
using rt::trace::kMaxTracedText;

// The arguments of the innermost frame, as a report would take them.
rt::Array innermost_arguments()
{
    const std::vector<rt::trace::CallInfo> calls = rt::trace::snapshot();
    return calls.empty() ? rt::Array{} : calls.front().arguments;
}

TEST(CallTrace, ATextLongerThanTheLimitIsDescribedByItsHead)
{
    const std::size_t lengths[] = {0, kMaxTracedText, kMaxTracedText + 1, 4 * 1024 * 1024};
    for (const std::size_t length : lengths) {
        SCOPED_TRACE(length);
        std::string text(length, 'x');
        for (std::size_t i = 0; i < length; i += 7)
            text[i] = 'y';  // a head that differs from any other part of the text
        const Value as_value = text;
        RT_ROUTINE_ARGS("TAKES_TEXTS", as_value, text);
        const rt::Array arguments = innermost_arguments();
        const Value head = text.substr(0, kMaxTracedText);
        EXPECT_EQ(arguments, (rt::Array{head, head}));
    }
}

TEST(CallTrace, OtherValuesAreDescribedAsTheyAre)
{
    const Value number = 42;
    const Value logical = true;
    // An array is shared, not copied: the long text inside it is not copied either.
    const Value shared = rt::array(std::string(2 * kMaxTracedText, 'b'), 1);
    RT_ROUTINE_ARGS("TAKES_VALUES", number, logical, shared);
    const rt::Array arguments = innermost_arguments();
    ASSERT_EQ(arguments.size(), 3u);
    EXPECT_EQ(arguments[0], number);
    EXPECT_EQ(arguments[1], logical);
    ASSERT_TRUE(arguments[2].is_array());
    EXPECT_EQ(arguments[2].array_ref(), shared.array_ref());
}

}  // namespace
