// The window-procedure bridge: the slot table and its routes, result conversion, the entry
// points end to end (called as the system calls a window procedure), and the word helpers.

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <vector>

#include "support/window_procedure.h"
#include "support/window_words.h"

namespace {

using rt::Value;
using rt::support::WindowRoute;
using rt::support::WindowSlots;
namespace wp = platform::window_procedures;

constexpr std::uint32_t kWmNull = 0, kWmCreate = 1, kWmMove = 3, kWmSize = 5;

// A callback for tests that look only at slots and routes and never send a message.
Value ignore_messages()
{
    return Value::callback([](std::span<const Value>) { return Value(); });
}

// A default-constructed route is the one to the callback, and the tests rely on that.
WindowRoute to_callback()
{
    return {};
}
// Only a Chain route carries an address; the other defaults expect 0.
WindowRoute to_default(wp::DefaultProcedure procedure, wp::Address chained = 0)
{
    return {WindowRoute::Default, procedure, chained};
}
WindowRoute to_nothing()
{
    return {WindowRoute::Nothing, wp::DefaultProcedure::Window, 0};
}

// Slots are numbered from 0, and a full table answers with no slot instead of reusing one that is
// bound.
TEST(WindowSlots, HandsOutTheSlotsInOrderAndRefusesTheThirtyThird)
{
    WindowSlots slots;
    for (std::size_t k = 0; k < rt::support::kWindowProcedureSlots; ++k)
        EXPECT_EQ(slots.bind(ignore_messages(), {}, {}), k);
    EXPECT_EQ(slots.bind(ignore_messages(), {}, {}), std::nullopt);
}

TEST(WindowSlots, RoutesUnlistedMessagesByTheDefaultCode)
{
    struct Case {
        Value default_code;
        WindowRoute unlisted;
    };
    // The code is cut to a whole number first, so 2.9 acts as 2. Codes 0, 1 and 2 choose a system
    // default procedure, 3 and 999 drop the message, and from 1000 on the code is itself the
    // address to chain to. A negative code is also an address: -1 becomes the highest one.
    const Case cases[] = {
        {Value(), to_default(wp::DefaultProcedure::Window)},
        {"2", to_default(wp::DefaultProcedure::Window)},  // not a number counts as 0
        {0, to_default(wp::DefaultProcedure::Window)},
        {1, to_default(wp::DefaultProcedure::Dialog)},
        {2, to_default(wp::DefaultProcedure::MdiChild)},
        {2.9, to_default(wp::DefaultProcedure::MdiChild)},
        {3, to_nothing()},
        {999, to_nothing()},
        {1000, to_default(wp::DefaultProcedure::Chain, 1000)},
        {0x401000, to_default(wp::DefaultProcedure::Chain, 0x401000)},
        {-1, to_default(wp::DefaultProcedure::Chain, static_cast<wp::Address>(-1))},
    };
    for (const Case& c : cases) {
        WindowSlots slots;
        const auto slot = slots.bind(ignore_messages(), rt::array(kWmCreate, kWmSize), c.default_code);
        ASSERT_TRUE(slot);
        SCOPED_TRACE(debug_text(c.default_code));
        EXPECT_EQ(slots.route(*slot, kWmCreate), to_callback());
        EXPECT_EQ(slots.route(*slot, kWmSize), to_callback());
        // Message 2 is in no list here, so its route shows the default code alone.
        EXPECT_EQ(slots.route(*slot, 2), c.unlisted);
    }
}

// Code 3 would drop unlisted messages, so reaching the callback proves that no filter is in force.
// A number or a text such as "1,5" is not a list and counts as none.
TEST(WindowSlots, WithoutAMessageListEveryMessageReachesTheCallback)
{
    for (const Value& no_list : {Value(), Value(5), Value("1,5")}) {
        WindowSlots slots;
        const auto slot = slots.bind(ignore_messages(), no_list, 3);
        for (std::uint32_t message : {kWmNull, kWmCreate, 2u, 0xC000u, 0xFFFFFFFFu})
            EXPECT_EQ(slots.route(*slot, message), to_callback()) << debug_text(no_list);
    }
}

// The entry after the stop, kWmSize, is treated as unlisted and dropped under code 3. Since 0 ends
// the list, message 0 can never be listed.
TEST(WindowSlots, TheListEndsAtItsFirstZeroOrNonNumber)
{
    for (const Value& list : {rt::array(kWmCreate, 0, kWmSize), rt::array(kWmCreate, "x", kWmSize),
                              rt::array(kWmCreate, Value(), kWmSize)}) {
        WindowSlots slots;
        const auto slot = slots.bind(ignore_messages(), list, 3);
        EXPECT_EQ(slots.route(*slot, kWmCreate), to_callback()) << debug_text(list);
        EXPECT_EQ(slots.route(*slot, kWmSize), to_nothing()) << debug_text(list);
        EXPECT_EQ(slots.route(*slot, kWmNull), to_nothing()) << "0 is never listed";
    }
}

TEST(WindowSlots, KeepsItsOwnCopyOfTheMessageList)
{
    WindowSlots slots;
    const Value list = rt::array(kWmCreate, kWmSize);
    const auto slot = slots.bind(ignore_messages(), list, 3);
    // The array can be changed through this Value after binding. A slot that shared it would start
    // to accept kWmMove and lose kWmSize.
    list.array()[1] = kWmMove;
    list.array().push_back(2);
    EXPECT_EQ(slots.route(*slot, kWmSize), to_callback());
    EXPECT_EQ(slots.route(*slot, kWmMove), to_nothing());
    EXPECT_EQ(slots.route(*slot, 2), to_nothing());
}

TEST(WindowProcedureResult, ConvertsTheCallbacksResult)
{
    struct Case {
        Value result;
        std::intptr_t expected;
    };
    // Numbers are cut toward zero, so -2.5 gives -2, and logicals give 1 or 0. A text of one
    // character gives its code as an unsigned byte, 254 for "\xFE" and not -2. Other texts, nil
    // and arrays give 0.
    const Case cases[] = {
        {42, 42},          {3.9, 3},          {-2.5, -2},           {true, 1},
        {false, 0},        {Value(), 0},      {"A", 65},            {"\xFE", 254},
        {"AB", 0},         {"", 0},           {rt::array(7), 0},    {-1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rt::support::window_procedure_result(c.result), c.expected) << debug_text(c.result);
}

// The process-wide table behind the real entry points.
struct Bridge : ::testing::Test {
    void SetUp() override { rt::support::prepare_window_procedures(); }

    // MAKEWNDPROC hands the address back as a number in a Value; the check reports a binding that
    // gave none.
    static wp::Address made(const Value& procedure)
    {
        EXPECT_TRUE(procedure.is_number());
        return static_cast<wp::Address>(procedure.number());
    }
};

// The address is all that tells one slot's calls from another's, so no two may be equal and none
// may be null.
TEST_F(Bridge, TheEntryPointsAreThirtyTwoDistinctAddresses)
{
    std::set<wp::Address> addresses;
    for (std::size_t k = 0; k < wp::kEntryPoints; ++k)
        addresses.insert(wp::entry_point(k));
    EXPECT_EQ(addresses.size(), wp::kEntryPoints);
    EXPECT_EQ(addresses.count(0), 0u);
}

TEST_F(Bridge, ConsecutiveBindingsGetConsecutiveEntryPoints)
{
    const wp::Address first = made(rt::support::MAKEWNDPROC(ignore_messages()));
    const wp::Address second = made(rt::support::MAKEWNDPROC(ignore_messages()));
    // Other tests bind in the same process-wide table, so the first slot is searched for, not
    // assumed to be 0. The assertion below makes sure that a following entry point exists.
    std::size_t slot = wp::kEntryPoints;
    for (std::size_t k = 0; k < wp::kEntryPoints; ++k)
        if (wp::entry_point(k) == first)
            slot = k;
    ASSERT_LT(slot + 1, wp::kEntryPoints);
    EXPECT_EQ(second, wp::entry_point(slot + 1));
}

TEST_F(Bridge, AMessageReachesItsCallbackWithSignedArgumentsAndReturnsItsResult)
{
    std::vector<std::vector<Value>> calls;
    // The callback holds calls by reference, so this procedure may be called only while the test
    // runs. It copies the arguments, because the span does not own them.
    const wp::Address procedure = made(rt::support::MAKEWNDPROC(Value::callback(
        [&](std::span<const Value> args) {
            calls.emplace_back(args.begin(), args.end());
            return Value(true);
        })));
    const wp::Message message{0, kWmSize, 7, -1};
    EXPECT_EQ(wp::call_procedure(procedure, message), 1);
    ASSERT_EQ(calls.size(), 1u);
    // The last argument has to arrive as -1, not as a large unsigned number. The result true came
    // back as 1 above.
    EXPECT_EQ(calls[0], (std::vector<Value>{0, 5, 7, -1}));
}

TEST_F(Bridge, UnlistedMessagesChainToAnotherWindowProcedureOrAreDropped)
{
    std::vector<double> first, chained;
    // Each recorder notes the message number, its second argument, and returns a fixed result that
    // shows which callback answered.
    const auto recorder = [](std::vector<double>& seen, Value result) {
        return Value::callback([&seen, result](std::span<const Value> args) {
            seen.push_back(args[1].number());
            return result;
        });
    };
    const wp::Address earlier = made(rt::support::MAKEWNDPROC(recorder(chained, 77)));
    const Value listed = rt::array(kWmCreate, kWmSize);
    // The earlier procedure's address serves as the default code, which turns unlisted messages
    // into calls to it. That procedure has no list and therefore takes whatever reaches it.
    const wp::Address chaining =
        made(rt::support::MAKEWNDPROC(recorder(first, 11), listed, static_cast<double>(earlier)));
    const wp::Address dropping = made(rt::support::MAKEWNDPROC(recorder(first, 11), listed, 3));

    // Message 1 is listed and gives 11; message 2 passes on to the earlier procedure and gives 77.
    // The dropping procedure answers 2 with 0 without running a callback, so first holds only 1
    // and 5.
    EXPECT_EQ(wp::call_procedure(chaining, {0, kWmCreate, 0, 0}), 11);
    EXPECT_EQ(wp::call_procedure(chaining, {0, 2, 0, 0}), 77);
    EXPECT_EQ(wp::call_procedure(dropping, {0, 2, 0, 0}), 0);
    EXPECT_EQ(wp::call_procedure(dropping, {0, kWmSize, 0, 0}), 11);
    EXPECT_EQ(first, (std::vector<double>{kWmCreate, kWmSize}));
    EXPECT_EQ(chained, (std::vector<double>{2}));
}

TEST_F(Bridge, AnExceptionFromACallbackIsHeldAndRethrownAfterTheSystemReturns)
{
    const wp::Address procedure = made(rt::support::MAKEWNDPROC(Value::callback(
        [](std::span<const Value>) -> Value { throw std::runtime_error("from the callback"); })));
    // An exception must not pass through the system's own frames, so the call returns 0 and the
    // exception waits. Two calls throw here, yet a single rethrow leaves nothing behind.
    EXPECT_EQ(wp::call_procedure(procedure, {0, kWmCreate, 0, 0}), 0);
    EXPECT_EQ(wp::call_procedure(procedure, {0, kWmCreate, 0, 0}), 0);
    EXPECT_THROW(rt::support::rethrow_window_procedure_exception(), std::runtime_error);
    EXPECT_NO_THROW(rt::support::rethrow_window_procedure_exception()) << "rethrown once";
}

TEST(WindowWords, SplitAndCombineThirtyTwoBitNumbers)
{
    using rt::support::HIWORD;
    using rt::support::LOWORD;
    using rt::support::WOR;
    // Numbers are treated as 32 bits: -1 is 0xFFFFFFFF, so both halves are 65535. 0x1FFFF.8p0 is
    // 131071.5, whose whole part has the high word 1.
    EXPECT_EQ(LOWORD(0x12345678), Value(0x5678));
    EXPECT_EQ(HIWORD(0x12345678), Value(0x1234));
    EXPECT_EQ(LOWORD(-1), Value(65535));
    EXPECT_EQ(HIWORD(-1), Value(65535));
    EXPECT_EQ(HIWORD(0x1FFFF.8p0), Value(1)) << "the fraction is dropped";
    EXPECT_EQ(LOWORD("x"), Value(0));
    EXPECT_EQ(WOR({1, 2, 4}), Value(7));
    EXPECT_EQ(WOR({}), Value(0));
    // The bits combine to 0x80C40004, or 2160328708; the top bit is set, so the signed reading is
    // 4294967296 less.
    EXPECT_EQ(WOR({0x80000000u, 0x40000, 0xC00000, 4}), Value(-2134638588)) << "read as signed";
    EXPECT_EQ(WOR({0xFFFF0000u, 0xFFFF}), Value(-1));
}

}  // namespace
