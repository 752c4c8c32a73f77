/*
 * Checks that EATMESSAGES empties the thread's message queue and returns nil, and that the drain
 * beneath it counts what it removes. The tests post messages first and skip where the platform
 * refuses the post.
 */
#include <gtest/gtest.h>

#include "platform/message_queue.h"
#include "rtserver/support/eat_messages.h"

using rt::Value;

namespace {

constexpr unsigned kWmQuit = 0x0012;
constexpr unsigned kWmUser = 0x0400;

TEST(EatMessages, ReturnsNilOnAnEmptyQueue)
{
    EXPECT_EQ(rt::EATMESSAGES(), Value());
    EXPECT_EQ(platform::drain_message_queue(), 0u);
}

TEST(EatMessages, EmptiesTheQueueIncludingAQuitMessage)
{
    if (!platform::post_thread_message(kWmUser))
        GTEST_SKIP() << "this platform has no window-message queue";
    // The quit stands between two other messages, so a loop that stopped at it would leave the
    // last one behind.
    ASSERT_TRUE(platform::post_thread_message(kWmQuit));
    ASSERT_TRUE(platform::post_thread_message(kWmUser + 1));
    EXPECT_EQ(rt::EATMESSAGES(), Value());
    EXPECT_EQ(platform::drain_message_queue(), 0u);  // nothing left behind the quit
}

TEST(EatMessages, DrainCountsEveryMessage)
{
    if (!platform::post_thread_message(kWmUser))
        GTEST_SKIP() << "this platform has no window-message queue";
    ASSERT_TRUE(platform::post_thread_message(kWmQuit));
    ASSERT_TRUE(platform::post_thread_message(kWmUser + 1));
    EXPECT_EQ(platform::drain_message_queue(), 3u);
}

}  // namespace
