// A failure inside an event callback takes the road of every runtime error: an escaping
// exception becomes a final error through the installed handler, which ends the program.

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "rtserver/runtime/call_trace.h"
#include "rtserver/runtime/program.h"
#include "rtserver/runtime/runtime_error.h"
#include "rtserver/session/object_registry.h"
#include "rtserver/session/session_loop.h"
#include "support/scripted_terminal.h"
#include "support/test_object.h"

namespace {

using rt::RuntimeError;
using rt::Value;
using test::ScriptedTerminal;

// Lets callbacks fail while the real main loop dispatches an event to them. A test registers an
// object whose callback throws, and run_command() has the terminal send a "command" event to it
// and returns the exit code carried by ProgramEnd. The fixture's handler keeps the error in
// `raised`, sets code 1 and requests the end, as a final handler would. The events go to TID 1, so
// the object under test has to be the first one registered.
struct EventFailure : ::testing::Test {
    void SetUp() override
    {
        rt::reset_program_state();
        m_previous = rt::set_error_handler([this](RuntimeError& e) -> Value {
            raised.push_back(e);
            rt::set_exit_code(1);
            rt::request_end();
            return {};
        });
        terminal.connect_server();
    }
    void TearDown() override
    {
        rt::set_error_handler(std::move(m_previous));
        rt::reset_program_state();
    }

    // Runs the main loop while the terminal sends one "command" event for TID 1; returns the
    // exit code with which the program ended.
    int run_command(const char* command)
    {
        terminal.run([command](ScriptedTerminal& t) {
            // The event is held back until the server has announced its main loop, so that it is
            // the loop that dispatches it.
            t.receive_until("#RtcMain");
            t.event("command", 1, command, true);
        });
        // A value that no test expects, so a loop that returns normally cannot pass for a proper
        // end.
        int code = -1;
        try {
            rt::RMAIN();
            ADD_FAILURE() << "the main loop went on after a final error";
        } catch (const rt::ProgramEnd& end) {
            code = end.exit_code;
        }
        // The terminal's script is completed before the result goes back to the test.
        terminal.finish();
        return code;
    }

    ScriptedTerminal terminal;
    std::vector<RuntimeError> raised;

private:
    rt::ErrorHandler m_previous;
};

TEST_F(EventFailure, AnExceptionEscapingACallbackIsAFinalRuntimeError)
{
    // The test holds on to the object because it compares it with the first argument of the error
    // record below.
    auto object = test::registered_object([](rt::RObject&, const std::string&, const Value&) -> Value {
        throw std::runtime_error("boom");
    });
    EXPECT_EQ(run_command("fail-exception"), 1);
    ASSERT_EQ(raised.size(), 1u);
    const RuntimeError& e = raised[0];
    EXPECT_EQ(e.SubSystem, "C++");
    EXPECT_EQ(e.GenCode, 0);
    EXPECT_EQ(e.Description, "boom");
    EXPECT_EQ(e.Operation, "event:command");
    ASSERT_TRUE(e.Args);
    // The arguments are those the callback was given: the object, the event's name and its
    // parameter.
    EXPECT_EQ(*e.Args, (rt::Array{object, "command", "fail-exception"}));
    EXPECT_EQ(e.ProcName, "RTSPROCESS");
}

TEST_F(EventFailure, AnAllocationFailureInACallbackIsAMemoryError)
{
    auto object = test::registered_object([](rt::RObject&, const std::string&, const Value&) -> Value {
        throw std::bad_alloc();
    });
    EXPECT_EQ(run_command("allocate"), 1);
    ASSERT_EQ(raised.size(), 1u);
    // The exception's type is still recognised behind the dispatch: bad_alloc gives the memory
    // code, not the 0 of a plain runtime_error.
    EXPECT_EQ(raised[0].GenCode, rt::gen::MEM);
}

TEST_F(EventFailure, TheEndOfTheProgramPassesThroughTheDispatchUnchanged)
{
    auto object = test::registered_object([](rt::RObject&, const std::string&, const Value&) -> Value {
        // Code 3 differs from the 1 that the handler would set, so the result shows that the
        // handler had no part in this end.
        throw rt::ProgramEnd{3};
    });
    EXPECT_EQ(run_command("end"), 3);
    EXPECT_TRUE(raised.empty());
}

TEST_F(EventFailure, AnExceptionOfAnyTypeIsAFinalErrorOfTheEvent)
{
    auto object = test::registered_object([](rt::RObject&, const std::string&, const Value&) -> Value {
        // An int has no what() and would slip past a catch of std::exception. The record must
        // still name the event and its arguments.
        throw 42;
    });
    EXPECT_EQ(run_command("throw-int"), 1);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].Operation, "event:command");
    EXPECT_EQ(raised[0].SubSystem, "C++");
    ASSERT_TRUE(raised[0].Args);
    EXPECT_EQ(*raised[0].Args, (rt::Array{object, "command", "throw-int"}));
}

TEST_F(EventFailure, TheReportNamesTheLineOfTheLoopThatCalledTheCallback)
{
    unsigned calling_line = 0;
    auto object = test::registered_object(
        [&calling_line](rt::RObject&, const std::string&, const Value&) -> Value {
            // The callback opens no routine of its own, so the innermost frame is that of the
            // loop, standing at the line of its call.
            calling_line = rt::trace::innermost()->line();  // the loop's frame, at its call
            throw std::runtime_error("boom");
        });
    EXPECT_EQ(run_command("fail"), 1);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].ProcName, "RTSPROCESS");
    // Rules out that the comparison below succeeds merely because both lines are 0.
    EXPECT_NE(calling_line, 0u);
    EXPECT_EQ(raised[0].ProcLine, calling_line);
}

}  // namespace
