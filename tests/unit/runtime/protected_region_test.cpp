// Protected regions: an error raised inside reaches the recovery branch, and the handler
// that was in force before is in force again on every way out.

#include <gtest/gtest.h>

#include <stdexcept>

#include "rtserver/runtime/call_trace.h"
#include "runtime/protected_region.h"
#include "rtserver/runtime/runtime_error.h"

namespace {

using rt::RuntimeError;
using rt::Value;

// Checks which of two receivers an error reaches: the recovery branch of rt::protect or the
// handler in force outside it. The fixture installs an outer handler that records descriptions in
// `outside` and answers "outside", and puts the former handler back at the end. A test therefore
// sees an empty `outside` when a region caught its errors, and raises "after" to prove that the
// outer handler is in force again.
struct ProtectedRegion : ::testing::Test {
    void SetUp() override
    {
        m_previous = rt::set_error_handler([this](RuntimeError& e) -> Value {
            outside.push_back(e.Description);
            return "outside";
        });
    }
    void TearDown() override { rt::set_error_handler(std::move(m_previous)); }

    // Hands back the decision of the handler in force. Inside a protected region it does not
    // return, since control passes to the recovery branch.
    static Value raise(const char* description)
    {
        RuntimeError error;
        error.Description = description;
        return rt::raise_error(error);
    }

    std::vector<std::string> outside;

private:
    rt::ErrorHandler m_previous;
};

TEST_F(ProtectedRegion, AnErrorInsideReachesTheRecoveryBranchWithItsRecord)
{
    bool went_on = false;
    std::optional<RuntimeError> recovered;
    rt::protect(
        [&] {
            // Names the routine in the call trace. The record must carry "INSIDE" although that
            // routine has already been left when the recovery branch runs.
            RT_ROUTINE("INSIDE");
            raise("inner");
            went_on = true;
        },
        [&](RuntimeError& e) { recovered = e; });
    EXPECT_FALSE(went_on) << "the raising operation does not go on";
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->Description, "inner");
    EXPECT_EQ(recovered->ProcName, "INSIDE");
    EXPECT_TRUE(outside.empty());
    EXPECT_EQ(raise("after"), Value("outside")) << "the previous handler is back";
}

TEST_F(ProtectedRegion, ABodyWithoutErrorsSkipsTheRecovery)
{
    bool recovered = false;
    rt::protect([] {}, [&](RuntimeError&) { recovered = true; });
    EXPECT_FALSE(recovered);
    // The handler also has to be restored on the ordinary way out, when nothing was raised.
    EXPECT_EQ(raise("after"), Value("outside"));
}

TEST_F(ProtectedRegion, NestedRegionsRecoverInnermostFirst)
{
    std::vector<std::string> order;
    rt::protect(
        [&] {
            rt::protect([&] { raise("first"); },
                        [&](RuntimeError& e) { order.push_back("inner:" + e.Description); });
            // Reached because the inner region has dealt with "first". That region is closed by
            // now, so "second" goes to the outer one.
            order.push_back("outer body goes on");
            raise("second");
        },
        [&](RuntimeError& e) { order.push_back("outer:" + e.Description); });
    EXPECT_EQ(order, (std::vector<std::string>{"inner:first", "outer body goes on", "outer:second"}));
    EXPECT_TRUE(outside.empty());
}

TEST_F(ProtectedRegion, AnErrorInTheRecoveryGoesToThePreviousHandler)
{
    // The region's own handler is no longer in force while its recovery runs. Otherwise "in
    // recovery" would come back to the same branch instead of reaching the outer handler.
    rt::protect([] { raise("inner"); }, [](RuntimeError&) { raise("in recovery"); });
    EXPECT_EQ(outside, std::vector<std::string>{"in recovery"});
}

TEST_F(ProtectedRegion, OtherExceptionsPassThroughAndTheHandlerIsRestored)
{
    EXPECT_THROW(rt::protect([] { throw std::runtime_error("other"); }, [](RuntimeError&) {
        ADD_FAILURE() << "recovery for an exception that is no runtime error";
    }),
                 std::runtime_error);
    EXPECT_EQ(raise("after"), Value("outside"));
}

TEST_F(ProtectedRegion, ARegionInsideTheRunningHandlerLeavesThatHandlerIntact)
{
    rt::set_error_handler([this](RuntimeError& e) -> Value {
        std::string seen;
        // The region swaps the installed handler while that very handler is running. Its captures
        // have to survive the swap, because the next line still uses them.
        rt::protect([] { raise("nested"); }, [&](RuntimeError& n) { seen = n.Description; });
        outside.push_back(e.Description + "/" + seen);
        return 1;
    });
    EXPECT_EQ(raise("first"), Value(1));
    // A second raise shows that the handler was put back in working order, not merely that its
    // first call could finish.
    EXPECT_EQ(raise("second"), Value(1)) << "the handler survived its own region";
    EXPECT_EQ(outside, (std::vector<std::string>{"first/nested", "second/nested"}));
}

}  // namespace
