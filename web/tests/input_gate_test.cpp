// The rate bounds of a session's input: a burst, then a steady rate, time given by the test;
// typed text bounded apart from the actions.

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

const std::string kClick = R"({"kind":"click","tid":1})";
const std::string kText = R"({"kind":"text","tid":2,"text":"abc"})";

bool admitted(InputGate& gate, const std::string& text, Clock::time_point now)
{
    return std::holds_alternative<PageCommand>(gate.admit(text, now));
}

TEST(InputGate, TypedTextTakesNothingOfTheActionsBurstAndActionsStayBounded)
{
    GatewaySettings settings;
    InputGate gate(settings, t0);
    // A page that sent its text on every key of a fast typist: 250 texts at once.
    const int texts = 250;
    for (int i = 0; i < texts; ++i)
        ASSERT_TRUE(admitted(gate, kText, t0)) << i;
    for (int i = 0; i < static_cast<int>(settings.input_burst); ++i)
        ASSERT_TRUE(admitted(gate, kClick, t0)) << "click " << i << " after the typing";
    // One action past the burst is refused for the actions' rate, with its kind.
    const auto refused = gate.admit(kClick, t0);
    ASSERT_TRUE(std::holds_alternative<InputRefusal>(refused));
    EXPECT_EQ(std::get<InputRefusal>(refused).of, "click");
    EXPECT_NE(std::get<InputRefusal>(refused).reason.find("rate"), std::string::npos);
    // Typing goes on while actions wait.
    EXPECT_TRUE(admitted(gate, kText, t0));
    EXPECT_EQ(gate.over_rate(), 1u);
    // A second later the actions' rate's worth is let in again, and no more.
    const auto later = t0 + std::chrono::seconds(1);
    int clicks = 0;
    while (admitted(gate, kClick, later))
        ++clicks;
    EXPECT_EQ(clicks, static_cast<int>(settings.input_per_second));
}

TEST(InputGate, AFloodOfAnyKindPastTheMessagesBoundIsRefusedWithoutBeingRead)
{
    GatewaySettings settings;
    settings.input_burst = 10;
    settings.input_per_second = 5;
    InputGate gate(settings, t0);
    const int burst = static_cast<int>(kMessageBoundFactor * settings.input_burst);
    int texts = 0;
    while (admitted(gate, kText, t0))
        ++texts;
    EXPECT_EQ(texts, burst);
    // Past it, even a well-formed message is refused, and a bad one for the rate alone: it
    // is not read, so its kind is not known.
    for (const std::string& text : {kClick, std::string("not json")}) {
        const auto refused = gate.admit(text, t0);
        ASSERT_TRUE(std::holds_alternative<InputRefusal>(refused));
        EXPECT_EQ(std::get<InputRefusal>(refused).of, "");
        EXPECT_NE(std::get<InputRefusal>(refused).reason.find("rate"), std::string::npos);
    }
    EXPECT_EQ(gate.over_rate(), 3u);
    const auto later = t0 + std::chrono::seconds(1);
    texts = 0;
    while (admitted(gate, kText, later))
        ++texts;
    EXPECT_EQ(texts, static_cast<int>(kMessageBoundFactor * settings.input_per_second));
}

TEST(InputGate, TypedTextIsStillCheckedAndAMessageRefusedOnReadingTakesNoAction)
{
    GatewaySettings settings;
    settings.input_burst = 2;
    InputGate gate(settings, t0);
    const std::string too_long = R"({"kind":"text","tid":2,"text":")" + std::string(kMaxTypedTextBytes + 1, 'x') + "\"}";
    for (const std::string& text : {too_long, std::string(R"({"kind":"text","tid":0,"text":""})"),
                                    std::string(R"({"kind":"click"})")}) {
        const auto refused = gate.admit(text, t0);
        ASSERT_TRUE(std::holds_alternative<InputRefusal>(refused)) << text;
        EXPECT_EQ(std::get<InputRefusal>(refused).reason.find("rate"), std::string::npos) << text;
    }
    EXPECT_TRUE(admitted(gate, kClick, t0));
    EXPECT_TRUE(admitted(gate, kClick, t0));
    EXPECT_FALSE(admitted(gate, kClick, t0));
}

}  // namespace
