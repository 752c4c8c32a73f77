// Values as the rest of the system relies on them.

#include <string>

#include <gtest/gtest.h>

#include "rtserver/runtime/value.h"

namespace {

using rt::Value;

TEST(Value, AnElementTakenWithAtOutlivesAChangeOfItsArray)
{
    // A routine that is handed items.at(1) may keep it while nested callbacks run and
    // change items; what it was handed must stay whole.
    const std::string long_text(100, 'x');  // on the heap, not inside the Value
    Value items = rt::array(long_text, 2);
    const Value& first = items.at(1);
    items.array().clear();
    items.array().shrink_to_fit();
    items.array().push_back(Value("other"));
    EXPECT_EQ(first, Value(long_text));
}

TEST(Value, AtGivesNilOutsideAnArray)
{
    const Value items = rt::array("one");
    EXPECT_TRUE(items.at(0).is_nil());
    EXPECT_TRUE(items.at(2).is_nil());
    EXPECT_TRUE(Value("text").at(1).is_nil());
    EXPECT_EQ(items.at(1), Value("one"));
}

}  // namespace
