// RUNERROR: the argument error it raises for its caller, and its end under the handler.

#include <gtest/gtest.h>

#include <optional>

#include "error_handling_fixture.h"
#include "rtserver/runtime/call_trace.h"
#include "rtserver/runtime/program.h"
#include "rtserver/support/argument_error.h"
#include "rtserver/support/error_handler.h"

namespace {

using rt::RuntimeError;
using rt::Value;
using test::ErrorHandling;
namespace support = rt::support;

// RUNERROR from inside a routine of the program.
struct RunErrorCall {
    // Stays empty if the handler was never called, so the tests check it before reading the error.
    std::optional<RuntimeError> raised;
    unsigned line = 0;
};

// Calls RUNERROR from a routine named CALLER with the arguments 5 and "ab", under a handler that
// copies the error and returns nil. As that handler returns, RUNERROR returns too, and the
// previous handler can be put back.
RunErrorCall call_runerror(const Value& sub_code, const Value& operation, const Value& description,
                           const Value& arguments)
{
    RunErrorCall call;
    const auto previous = rt::set_error_handler([&call](RuntimeError& e) -> Value {
        call.raised = e;
        return {};
    });
    const Value five = 5;
    const Value ab = "ab";
    RT_ROUTINE_ARGS("CALLER", five, ab);
    // Must stay directly above the RUNERROR call: the + 1 names the very next line, and ProcLine
    // is compared with it.
    call.line = __LINE__ + 1;
    support::RUNERROR(sub_code, operation, description, arguments);
    rt::set_error_handler(previous);
    return call;
}

// With four nil arguments, the operation and Args come from the calling routine, and the sub code
// and description fall back to 0 and "Argument error".
TEST_F(ErrorHandling, RunErrorWithoutArgumentsDescribesItsCaller)
{
    const RunErrorCall call = call_runerror({}, {}, {}, {});
    ASSERT_TRUE(call.raised);
    const RuntimeError& e = *call.raised;
    EXPECT_EQ(e.Severity, 2);
    EXPECT_EQ(e.SubSystem, "ZELM");
    EXPECT_EQ(e.GenCode, 1);
    EXPECT_EQ(e.SubCode, 0);
    EXPECT_EQ(e.Operation, "CALLER");
    EXPECT_EQ(e.Description, "Argument error");
    ASSERT_TRUE(e.Args);
    EXPECT_EQ(*e.Args, (rt::Array{5, "ab"}));
    EXPECT_FALSE(e.CanDefault || e.CanRetry || e.CanSubstitute);
    EXPECT_EQ(e.ProcName, "CALLER");
    EXPECT_EQ(e.ProcLine, call.line);
    // The module is the bare file name, without its directories.
    EXPECT_EQ(e.ModuleName, "argument_error_test.cpp");
}

TEST_F(ErrorHandling, RunErrorTakesWhatItIsGiven)
{
    struct Case {
        const char* name;
        Value sub_code, operation, description, arguments;
        double expected_sub_code;
        std::string expected_operation, expected_description;
        // No value means the error carries no Args at all, which differs from an empty array.
        std::optional<rt::Array> expected_args;
    };
    // The last argument has three forms: an array replaces the caller's arguments, a number sets
    // how many of them are kept, and nil keeps them as they are. From (5, "ab"), a count of 1
    // leaves (5) and a count of 3 gives (5, "ab", nil).
    const Case cases[] = {
        {"all given", 7, "op", "what", rt::array(1, 2), 7, "op", "what", rt::Array{1, 2}},
        {"a count cuts the caller's arguments", {}, {}, {}, 1, 0, "CALLER", "Argument error",
         rt::Array{5}},
        {"a count lengthens them with nil", {}, {}, {}, 3, 0, "CALLER", "Argument error",
         rt::Array{5, "ab", Value()}},
        {"a count of 0", {}, {}, {}, 0, 0, "CALLER", "Argument error", rt::Array{}},
        {"an empty array", {}, {}, {}, rt::Array{}, 0, "CALLER", "Argument error", rt::Array{}},
        {"another kind gives none", {}, {}, {}, "x", 0, "CALLER", "Argument error", std::nullopt},
        {"wrong kinds are ignored", "7", 8, true, {}, 0, "CALLER", "Argument error",
         rt::Array{5, "ab"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunErrorCall call = call_runerror(c.sub_code, c.operation, c.description, c.arguments);
        ASSERT_TRUE(call.raised);
        EXPECT_EQ(call.raised->SubCode, c.expected_sub_code);
        EXPECT_EQ(call.raised->Operation, c.expected_operation);
        EXPECT_EQ(call.raised->Description, c.expected_description);
        EXPECT_EQ(call.raised->Args, c.expected_args);
    }
}

// ZELM32ERRORHANDLER ends the program by throwing ProgramEnd, so control never comes back to the
// routine that called RUNERROR.
TEST_F(ErrorHandling, RunErrorWithTheHandlerInstalledIsFinalAndDoesNotReturn)
{
    const auto previous = rt::set_error_handler(
        [](RuntimeError& e) { return support::ZELM32ERRORHANDLER(e); });
    const auto caller = [] {
        RT_ROUTINE("CALLER");
        support::RUNERROR(1, "fail-arg", "Argument error", rt::Array{});
        ADD_FAILURE() << "RUNERROR returned";
    };
    EXPECT_THROW(caller(), rt::ProgramEnd);
    // Put back after the throw has been caught, so the lambda handler does not stay installed for
    // later tests.
    rt::set_error_handler(previous);
    EXPECT_EQ(rt::exit_code(), 1);
    EXPECT_NE(dir.read("klaidos.log").find("Klaida: ZELM/EG_ARG(1)   1\r\n"), std::string::npos);
}

}  // namespace
