// The rate bound of a session's input: a burst, then a steady rate, time given by the test.

#include <gtest/gtest.h>

#include "input_gate.h"
#include "token_bucket.h"

namespace {

using namespace web;
using std::chrono::milliseconds;

const Clock::time_point t0{};

TEST(TokenBucket, TakesTheBurstAtOnceThenRefillsAtItsRateUpToTheBurst)
{
    TokenBucket bucket(3, 10, t0);
    EXPECT_TRUE(bucket.take(t0));
    EXPECT_TRUE(bucket.take(t0));
    EXPECT_TRUE(bucket.take(t0));
    EXPECT_FALSE(bucket.take(t0));
    EXPECT_FALSE(bucket.take(t0 + milliseconds(99))) << "0.99 of a token is not one";
    EXPECT_TRUE(bucket.take(t0 + milliseconds(100)));
    // A long pause fills the bucket to its burst and no further.
    EXPECT_DOUBLE_EQ(bucket.tokens(t0 + std::chrono::hours(1)), 3);
}

TEST(TokenBucket, ATimeEarlierThanTheLastAddsNothing)
{
    TokenBucket bucket(1, 1, t0 + std::chrono::seconds(10));
    EXPECT_TRUE(bucket.take(t0 + std::chrono::seconds(10)));
    EXPECT_FALSE(bucket.take(t0));
    EXPECT_FALSE(bucket.take(t0 + std::chrono::seconds(10)));
    EXPECT_TRUE(bucket.take(t0 + std::chrono::seconds(11)));
}

TEST(InputGate, AFloodPastTheRateIsRefusedWithoutBeingReadAndTheGateOpensAgainInTime)
{
    GatewaySettings settings;
    InputGate gate(settings, t0);
    const std::string click = R"({"kind":"click","tid":1})";
    for (int i = 0; i < static_cast<int>(settings.input_burst); ++i)
        ASSERT_TRUE(std::holds_alternative<PageCommand>(gate.admit(click, t0))) << i;
    // Past the burst, even a well-formed message is refused, and a bad one for the rate
    // alone: it is not read.
    for (const std::string& text : {click, std::string("not json")}) {
        const auto refused = gate.admit(text, t0);
        ASSERT_TRUE(std::holds_alternative<InputRefusal>(refused));
        EXPECT_NE(std::get<InputRefusal>(refused).reason.find("rate"), std::string::npos);
    }
    EXPECT_EQ(gate.over_rate(), 2u);
    // A second later the rate's worth is let in again, and no more.
    const auto later = t0 + std::chrono::seconds(1);
    int admitted = 0;
    while (std::holds_alternative<PageCommand>(gate.admit(click, later)))
        ++admitted;
    EXPECT_EQ(admitted, static_cast<int>(settings.input_per_second));
}

}  // namespace
