// The pending connections' places: who gives way at each bound, with no sockets.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "pending_connections.h"

namespace {

using namespace web;
using Stage = PendingConnections::Stage;
using Crowding = PendingConnections::Crowding;

// Places taken in a test, each telling the test's list when it is made to give way.
class Places : public ::testing::Test {
protected:
    // Takes a place for `source`, checks which bound was reached and keeps the slot in `slots`.
    // The callback records the name in `gone`, so the order in which places gave way can be
    // compared. Without a place it records a failure and returns an empty slot, so the caller
    // still has a reference to use.
    PendingConnections::Slot& take(const std::string& name, const std::string& source, Crowding crowding = Crowding::None)
    {
        auto taken = pending.take(source);
        EXPECT_EQ(taken.crowding, crowding) << name;
        if (!taken.slot) {
            ADD_FAILURE() << name << " got no place";
            slots.emplace_back();
            return slots.back();
        }
        taken.slot->on_give_way([this, name] { gone.push_back(name); });
        slots.push_back(std::move(*taken.slot));
        return slots.back();
    }

    // Four places in all and two for each source. Members are destroyed in reverse order, so the
    // slots go before `pending`.
    PendingConnections pending{4, 2};
    // A deque, because push_back leaves references to its elements valid, and tests hold on to
    // what take() returned.
    std::deque<PendingConnections::Slot> slots;
    std::vector<std::string> gone;
};

TEST_F(Places, AtTheBoundAKeptOneGoesFirstThenTheOneLongestWithoutProgressAndABusyOneNever)
{
    auto& silent = take("silent", "a");
    auto& kept = take("kept", "b");
    auto& answering = take("answering", "c");
    take("upgraded", "d");
    kept.set_stage(Stage::Kept);
    answering.set_stage(Stage::Answering);
    silent.set_stage(Stage::Waiting);  // progress: now younger than "upgraded"
    // All four places are taken, so each new one pushes one out: first "kept", then "upgraded",
    // which has made no progress since it was taken, then "silent". "answering" stays, which
    // leaves it with e1, e2 and f1.
    take("e1", "e", Crowding::All);
    take("e2", "e", Crowding::All);
    take("f1", "f", Crowding::All);
    EXPECT_EQ(gone, (std::vector<std::string>{"kept", "upgraded", "silent"}));
    EXPECT_EQ(pending.taken(), 4u);
}

TEST_F(Places, AtItsOwnBoundAnAddressGivesUpItsOwnOldestAndNoOtherAddresssPlace)
{
    take("a1", "a");
    take("b1", "b");
    take("a2", "a");
    // Only three of the four places are taken, so it is the bound of two for "a" that makes a1
    // give way. b1 is older than a2 but is left alone when a4 comes.
    take("a3", "a", Crowding::Source);
    take("a4", "a", Crowding::Source);
    EXPECT_EQ(gone, (std::vector<std::string>{"a1", "a2"}));
    EXPECT_EQ(pending.taken_by("a"), 2u);
    EXPECT_EQ(pending.taken_by("b"), 1u);
}

TEST_F(Places, WhenEveryPlaceItCouldTakeIsBusyANewOneGetsNone)
{
    take("a1", "a").set_stage(Stage::Answering);
    take("a2", "a").set_stage(Stage::Answering);
    // Two places are still free in all, but "a" has both of its own busy.
    EXPECT_FALSE(pending.take("a").slot);
    take("b1", "b").set_stage(Stage::Answering);
    take("c1", "c").set_stage(Stage::Answering);
    const auto none = pending.take("d");
    EXPECT_FALSE(none.slot);
    EXPECT_EQ(none.crowding, Crowding::All);
    EXPECT_TRUE(gone.empty());
    // A released place is free again; a slot made to give way releases nothing twice.
    slots.front().release();
    take("d1", "d");
    slots.back().set_stage(Stage::Kept);
    take("e1", "e", Crowding::All);
    ASSERT_EQ(gone, (std::vector<std::string>{"d1"}));
    // slots[4] is d1's, which has already given way to e1. Had its release freed a place again,
    // the count would drop to 3.
    slots[4].release();
    EXPECT_EQ(pending.taken(), 4u);
}

// An IPv6 address is cut to its first four groups, so addresses that differ only in the lower 64
// bits share one source. An IPv4 address mapped into IPv6 counts as the plain IPv4 one.
TEST(SourceOf, IsTheIpv4AddressOrTheIpv6Slash64)
{
    const std::pair<const char*, const char*> cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
    };
    for (const auto& [address, source] : cases)
        EXPECT_EQ(source_of(asio::ip::make_address(address)), source) << address;
}

}  // namespace
