/*
 * Checks that _USEVAR accepts no arguments or mixed ones and returns nil.
 */
#include <gtest/gtest.h>

#include "rtserver/support/use_var.h"

using rt::Value;

namespace {

TEST(UseVar, TakesAnythingAndYieldsNil)
{
    EXPECT_EQ(rt::_USEVAR(), Value());
    EXPECT_EQ(rt::_USEVAR(1, "two", rt::array(3), Value()), Value());
}

}  // namespace
