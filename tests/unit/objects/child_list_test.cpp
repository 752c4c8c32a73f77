// The container's record of its children: every entry reads back as the four values given,
// whichever of the three further arguments are nil.

#include <gtest/gtest.h>

#include "rtserver/objects/child_list.h"
#include "rtserver/objects/rtsobjec.h"

namespace {

using rt::Value;

// Appends children with their further arguments to a list and checks that each entry reads back as
// a four-element array holding the same values.
const Value nil;

TEST(ChildList, EveryEntryReadsBackAsTheChildAndItsThreeFurtherArguments)
{
    const auto child = rt::make<rt::RButton>();
    struct Case {
        Value second, third, fourth;
    };
    // False, the empty string and 0 stand beside nil to show that they are not read back as nil.
    const Case cases[] = {
        {nil, nil, nil},
        {true, nil, nil},
        {nil, "label", nil},
        {nil, nil, 0},
        {false, "", 3},
    };
    rt::ChildList list;
    for (const Case& c : cases)
        list.append(child, c.second, c.third, c.fourth);
    // The sizes must match before the loop indexes the list.
    ASSERT_EQ(list.size(), std::size(cases));
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        EXPECT_EQ(list[k], rt::array(child, c.second, c.third, c.fourth)) << "entry " << k;
    }
}

TEST(ChildList, AnEntryWithoutAChildReadsItAsNil)
{
    rt::ChildList list;
    list.append(nullptr, true, nil, nil);
    EXPECT_EQ(list[0], rt::array(nil, true, nil, nil));
}

TEST(ChildList, WritingIntoAnEntryThatWasReadLeavesTheRecordAsItWas)
{
    const auto child = rt::make<rt::RLabel>();
    rt::ChildList list;
    list.append(child, "label", nil, nil);
    // Reading builds an array of its own, so this write changes a temporary and not the record.
    list[0].array()[1] = "changed";
    EXPECT_EQ(list[0], rt::array(child, "label", nil, nil));
}

}  // namespace
