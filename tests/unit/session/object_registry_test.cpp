/*
 * Checks the numbered object table of a session through RTIDALLOC, GETTIDOBJECT, SETTIDOBJECT and
 * DELTIDOBJECT. RTIDALLOC fills the lowest empty slot and lengthens a full table, SETTIDOBJECT
 * binds a chosen slot, and the other two read and empty slots. The tests share the current
 * session's registry with these calls and read its length() to see when the table grows. Since the
 * order of allocations and deletions decides the next TID, each test depends on its exact sequence
 * of calls.
 */
#include "session/session.h"
#include "rtserver/session/object_registry.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

using rt::Value;

class Thing : public rt::Object {
public:
    std::string_view class_name() const override { return "Thing"; }
};

rt::ObjectRef thing()
{
    return std::make_shared<Thing>();
}

// A new fixture, and with it a new session, is built for each test, so every test starts with an
// empty table and its first TID is 1.
class Registry : public ::testing::Test {
protected:
    rt::ScopedSession session;

    // Allocates TIDs for n fresh objects and returns the objects.
    std::vector<rt::ObjectRef> allocate(int n)
    {
        std::vector<rt::ObjectRef> objects;
        for (int i = 0; i < n; ++i) {
            objects.push_back(thing());
            rt::RTIDALLOC(objects.back());
        }
        // Callers may drop the result, because the table holds its own reference to each object.
        return objects;
    }
};

TEST_F(Registry, TidsRiseFromOneAndTheTableGrowsByTen)
{
    EXPECT_EQ(rt::current_session().registry().length(), 0u);
    struct Step {
        int tid;
        std::size_t length_after;
    };
    const std::vector<Step> expected = {
        {1, 10}, {2, 10}, {9, 10}, {10, 10}, {11, 20}, {12, 20}, {20, 20}, {21, 30},
    };
    // Walks the sparse list in step with the loop; the check after the loop catches an entry that
    // was never reached.
    std::size_t next = 0;
    for (int tid = 1; tid <= 21; ++tid) {
        const auto object = thing();
        EXPECT_EQ(rt::RTIDALLOC(object), tid);
        EXPECT_EQ(rt::GETTIDOBJECT(tid), object);
        if (next < expected.size() && expected[next].tid == tid) {
            EXPECT_EQ(rt::current_session().registry().length(), expected[next].length_after) << "after TID " << tid;
            ++next;
        }
    }
    EXPECT_EQ(next, expected.size());
}

TEST_F(Registry, AnEmptiedSlotIsHandedOutAgainFirst)
{
    allocate(5);
    rt::DELTIDOBJECT(3);
    EXPECT_EQ(rt::GETTIDOBJECT(3), nullptr);
    EXPECT_EQ(rt::RTIDALLOC(thing()), 3);
    EXPECT_EQ(rt::RTIDALLOC(thing()), 6);
    EXPECT_EQ(rt::current_session().registry().length(), 10u);
}

// After twelve allocations, 5, 7 and 9 end up empty and 3 is filled again. The next TIDs are
// therefore 5, 7, 9, then 13 and 14, and 15 is skipped because SETTIDOBJECT took it.
TEST_F(Registry, EmptiedSlotsComeBackLowestFirstWhateverFilledOrEmptiedThem)
{
    allocate(12);
    rt::DELTIDOBJECT(9);
    rt::DELTIDOBJECT(3);
    rt::DELTIDOBJECT(7);
    rt::SETTIDOBJECT(3, thing());   // filled again behind the allocator's back
    rt::SETTIDOBJECT(5, nullptr);   // emptied by binding nothing
    rt::SETTIDOBJECT(15, thing());  // beyond what allocate has handed out
    rt::DELTIDOBJECT(7);            // already empty: no second hand-out
    for (const int tid : {5, 7, 9, 13, 14, 16, 17})
        EXPECT_EQ(rt::RTIDALLOC(thing()), tid);
}

TEST_F(Registry, DeletingNeverShrinksTheTable)
{
    allocate(11);
    // Runs past the 11 filled slots on purpose: emptying 12 to 20, which never held anything, must
    // not disturb the length either.
    for (int tid = 1; tid <= 20; ++tid)
        rt::DELTIDOBJECT(tid);
    EXPECT_EQ(rt::current_session().registry().length(), 20u);
    EXPECT_EQ(rt::RTIDALLOC(thing()), 1);
    EXPECT_EQ(rt::current_session().registry().length(), 20u);
}

// Binding TID 25 first gives length 25, not 30: growth in tens belongs to RTIDALLOC alone. The 24
// slots below stay empty, so the next allocation takes 1.
TEST_F(Registry, SetTidObjectBeforeAnyOtherUseMakesATableOfExactlyThatLength)
{
    const auto object = thing();
    rt::SETTIDOBJECT(25, object);
    EXPECT_EQ(rt::current_session().registry().length(), 25u);
    EXPECT_EQ(rt::GETTIDOBJECT(25), object);
    EXPECT_EQ(rt::GETTIDOBJECT(24), nullptr);
    EXPECT_EQ(rt::RTIDALLOC(thing()), 1);
    EXPECT_EQ(rt::current_session().registry().length(), 25u);
}

TEST_F(Registry, SetTidObjectExtendsATableOnlyAsFarAsNeeded)
{
    allocate(11);
    ASSERT_EQ(rt::current_session().registry().length(), 20u);
    rt::SETTIDOBJECT(25, thing());
    EXPECT_EQ(rt::current_session().registry().length(), 25u);

    // A TID inside the table replaces what the slot held and leaves the length alone.
    const auto replacement = thing();
    rt::SETTIDOBJECT(4, replacement);
    EXPECT_EQ(rt::GETTIDOBJECT(4), replacement);
    EXPECT_EQ(rt::current_session().registry().length(), 25u);
}

TEST_F(Registry, AFullTableOfAnyLengthGrowsToTheNewTidPlusNine)
{
    rt::SETTIDOBJECT(25, thing());
    allocate(24);  // fills 1 .. 24
    // Slots 1 to 25 are all taken, so the new TID is 26 and the length becomes 26 + 9 = 35, not
    // the next multiple of ten.
    EXPECT_EQ(rt::RTIDALLOC(thing()), 26);
    EXPECT_EQ(rt::current_session().registry().length(), 35u);
}

TEST_F(Registry, AnEmptySlotGivesNothing)
{
    allocate(2);
    EXPECT_EQ(rt::GETTIDOBJECT(3), nullptr);
    EXPECT_EQ(rt::GETTIDOBJECT(10), nullptr);
}

TEST_F(Registry, TheTableKeepsItsObjectsAlive)
{
    std::weak_ptr<rt::Object> watched;
    {
        // The only strong reference outside the table; once this block ends, the table alone keeps
        // the object alive.
        const auto object = thing();
        watched = object;
        rt::RTIDALLOC(object);
    }
    EXPECT_FALSE(watched.expired());
    EXPECT_EQ(rt::GETTIDOBJECT(1), watched.lock());
    rt::DELTIDOBJECT(1);
    EXPECT_TRUE(watched.expired());
}

// TIDs outside the table give nothing and change nothing.
TEST_F(Registry, TidsOutsideTheTableAreIgnored)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // Before the table exists.
    EXPECT_EQ(rt::GETTIDOBJECT(1), nullptr);
    rt::DELTIDOBJECT(1);
    EXPECT_EQ(rt::current_session().registry().length(), 0u);

    const auto objects = allocate(3);
    // With three objects the table is 10 long, so 11 is the first TID past its end. The
    // SETTIDOBJECT list below leaves 11 out, because binding it would lengthen the table.
    const std::vector<Value> outside = {
        Value(0), Value(-1), Value(2.5), Value(11), Value(1e12), Value(nan), Value(inf),
        Value(-inf), Value(), Value("1"), Value(true), rt::array(1),
    };
    for (const Value& tid : outside) {
        EXPECT_EQ(rt::GETTIDOBJECT(tid), nullptr) << debug_text(tid);
        rt::DELTIDOBJECT(tid);
        EXPECT_EQ(rt::current_session().registry().length(), 10u) << debug_text(tid);
    }
    // SETTIDOBJECT may lengthen the table, but not for a TID that names no slot at all.
    for (const Value& tid : {Value(0), Value(-1), Value(2.5), Value(nan), Value(inf), Value(1e12),
                             Value(), Value("2"), Value(true)}) {
        rt::SETTIDOBJECT(tid, thing());
        EXPECT_EQ(rt::current_session().registry().length(), 10u) << debug_text(tid);
    }
    // Had 2.5 been truncated to 2, or "1" or true taken as 1, one of these slots would now be
    // empty or hold another object.
    for (int tid = 1; tid <= 3; ++tid)
        EXPECT_EQ(rt::GETTIDOBJECT(tid), objects[static_cast<std::size_t>(tid - 1)]) << tid;
    EXPECT_EQ(rt::RTIDALLOC(thing()), 4);
}

}  // namespace
