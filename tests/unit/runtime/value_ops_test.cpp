// Failures of the value layer raised as runtime errors, and what each does with the
// handler's decision.

#include <gtest/gtest.h>

#include "rtserver/runtime/call_trace.h"
#include "rtserver/runtime/program.h"
#include "runtime/value_ops.h"

namespace {

using rt::RuntimeError;
using rt::Value;

// Provokes failures in the checked value operations and examines both the error record and what
// becomes of the handler's answer. The fixture's handler stores the error in `raised` and answers
// with `decision`, which a test sets before the operation; it is nil by default. An answer that
// the error's flags permit becomes the result, and another one ends the program through
// rt::ProgramEnd with exit code 1. Program state is reset on both sides of a test because the exit
// code is shared by the process.
struct ValueOps : ::testing::Test {
    void SetUp() override
    {
        rt::reset_program_state();
        m_previous = rt::set_error_handler([this](RuntimeError& e) -> Value {
            raised.push_back(e);
            return decision;
        });
    }
    void TearDown() override
    {
        rt::set_error_handler(std::move(m_previous));
        rt::reset_program_state();
    }

    Value decision;
    std::vector<RuntimeError> raised;

private:
    rt::ErrorHandler m_previous;
};

TEST_F(ValueOps, DivisionByZeroTakesTheHandlersNumberAsTheQuotient)
{
    // The quotient is not cut to a whole number: 7 / 2 gives 3.5.
    EXPECT_EQ(rt::divide(7, 2), Value(3.5));
    EXPECT_TRUE(raised.empty());

    decision = 0;
    RT_ROUTINE("DIVIDER");
    // The division must stay on the line directly below this one; a line put between them makes
    // the expected line number wrong.
    const unsigned line = __LINE__ + 1;
    EXPECT_EQ(rt::divide(1, 0), Value(0));
    ASSERT_EQ(raised.size(), 1u);
    const RuntimeError& e = raised[0];
    EXPECT_EQ(e.SubSystem, "BASE");
    EXPECT_EQ(e.GenCode, rt::gen::ZERODIV);
    EXPECT_EQ(e.Operation, "/");
    EXPECT_EQ(e.Description, "Zero divisor");
    EXPECT_EQ(e.Args, (rt::Array{1, 0}));
    EXPECT_TRUE(e.CanSubstitute);
    // Only substitution is offered, which is why the number 0 in `decision` was accepted as the
    // quotient.
    EXPECT_FALSE(e.CanDefault || e.CanRetry);
    EXPECT_EQ(e.ProcName, "DIVIDER");
    EXPECT_EQ(e.ProcLine, line);
    EXPECT_EQ(e.ModuleName, "value_ops_test.cpp");
    EXPECT_EQ(rt::trace::innermost()->line(), line) << "the routine's current line is the raise site";
}

TEST_F(ValueOps, ADecisionThatTheFlagsDoNotAllowEndsTheProgram)
{
    decision = true;  // a retry, which a division cannot do
    // The type of the answer tells what the handler wants: a number substitutes a result, a
    // logical true asks for a retry. The division offers no retry, so the same operation that
    // accepted 0 above now ends the program.
    EXPECT_THROW(rt::divide(1, 0), rt::ProgramEnd);
    EXPECT_EQ(rt::exit_code(), 1);
}

TEST_F(ValueOps, FinalFailuresRaiseTheirCodeAndEndWhateverTheDecision)
{
    struct Case {
        const char* name;
        // A std::function, because the two element cases capture the local array and the others
        // capture nothing.
        std::function<void()> operation;
        double gen_code;
        std::string operation_name;
        std::string description;
        rt::Array args;
    };
    // Elements count from 1, so with three of them 0 and 4 are the nearest indexes outside the
    // range on either side.
    const Value three = rt::array(1, 2, 3);
    const Case cases[] = {
        {"a text divided", [] { rt::divide("a", 1); }, rt::gen::ARG, "/", "Argument error",
         rt::Array{"a", 1}},
        {"a number expected", [] { rt::expect_number("x", "SQRT"); }, rt::gen::ARG, "SQRT",
         "Argument error", rt::Array{"x"}},
        {"a text expected", [] { rt::expect_string(1, "UPPER"); }, rt::gen::ARG, "UPPER",
         "Argument error", rt::Array{1}},
        {"an array expected", [] { rt::expect_array(Value(), "LEN"); }, rt::gen::ARG, "LEN",
         "Argument error", rt::Array{Value()}},
        {"element 4 of three", [&] { rt::element(three, 4); }, rt::gen::BOUND, "[]",
         "Bound error: array access", rt::Array{three, 4}},
        {"element 0", [&] { rt::element(three, 0); }, rt::gen::BOUND, "[]",
         "Bound error: array access", rt::Array{three, 0}},
        {"nil called", [] { rt::call(Value(), {}); }, rt::gen::NOFUNC, "EVAL", "Not a callback",
         rt::Array{Value()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nil, a number, true and false are the answers tried on the seven cases, 28 rounds in
        // all. The number matters most: it would be a valid substitute for a zero divisor but must
        // not rescue these failures.
        for (const Value& d : {Value(), Value(0), Value(true), Value(false)}) {
            // Each round starts with an empty record; otherwise the count of 1 below would fail
            // from the second round on.
            raised.clear();
            rt::reset_program_state();
            decision = d;
            EXPECT_THROW(c.operation(), rt::ProgramEnd);
            ASSERT_EQ(raised.size(), 1u);
            EXPECT_EQ(raised[0].SubSystem, "BASE");
            EXPECT_EQ(raised[0].GenCode, c.gen_code);
            EXPECT_EQ(raised[0].Operation, c.operation_name);
            EXPECT_EQ(raised[0].Description, c.description);
            EXPECT_EQ(raised[0].Args, c.args);
            EXPECT_EQ(rt::exit_code(), 1);
        }
    }
}

TEST_F(ValueOps, CheckedOperationsPassGoodValues)
{
    const Value three = rt::array(1, 2, 3);
    // The last valid index, the counterpart of the failing index 4 above.
    EXPECT_EQ(rt::element(three, 3), Value(3));
    EXPECT_EQ(rt::expect_number(2, "X"), 2);
    EXPECT_EQ(rt::expect_string("s", "X"), "s");
    const Value twice = Value::callback([](std::span<const Value> a) { return Value(a[0].number() * 2); });
    const Value argument = 21;
    // The span only points at `argument`, so the argument is a named variable that lives through
    // the call.
    EXPECT_EQ(rt::call(twice, std::span<const Value>(&argument, 1)), Value(42));
    EXPECT_TRUE(raised.empty());
}

}  // namespace
