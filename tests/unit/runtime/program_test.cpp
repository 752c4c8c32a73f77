// The life of a program: start-up procedures, entry and exit procedures, and no failure
// that ends in std::terminate.

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "rtserver/runtime/program.h"
#include "rtserver/runtime/runtime_error.h"

namespace {

using rt::RuntimeError;
using rt::Value;

// Runs small programs through rt::run_program and checks the exit code together with two records:
// the events, in the order in which procedures ran, and the errors the handler received. The
// records are globals so that lambdas without captures and the static handler can write to them.
// The fixture empties them and resets the program state before a test, and run() assembles the
// program definition. A default exit procedure records "exit", which shows that a failure earlier
// in the program did not keep the exit procedures from running.
std::vector<std::string> g_events;
std::vector<RuntimeError> g_errors;

struct Program : ::testing::Test {
    void SetUp() override
    {
        g_events.clear();
        g_errors.clear();
        rt::reset_program_state();
    }
    void TearDown() override
    {
        // Program state and handlers belong to the process, not to the fixture, so they are put
        // back here to keep one test from affecting the next.
        rt::reset_program_state();
        rt::set_error_handler({});
        rt::set_break_handler({});
    }

    // A handler like the real one: records the error and ends the program with code 1.
    static Value final_handler(RuntimeError& e)
    {
        // The record is copied before the end is requested, so that the test can still inspect it
        // once the program is over.
        g_errors.push_back(e);
        rt::set_exit_code(1);
        rt::request_end();
        return {};
    }

    static int run(rt::Entry entry, std::vector<rt::StartupProcedure> startup = {},
                   std::vector<rt::ExitProcedure> exit = {}, rt::ErrorHandler handler = final_handler)
    {
        rt::ProgramDefinition program;
        program.initial_handler = std::move(handler);
        program.startup = std::move(startup);
        program.entry = entry;
        // An empty list selects the default procedure that records "exit"; a test that passes its
        // own procedures replaces it and has to record its own events.
        program.exit = exit.empty() ? std::vector<rt::ExitProcedure>{[] { g_events.push_back("exit"); }}
                                    : std::move(exit);
        // The arguments are writable arrays because argv is an array of char*. The count passed on
        // is 2, without the closing null pointer.
        char name[] = "program";
        char argument[] = "9300";
        char* argv[] = {name, argument, nullptr};
        return rt::run_program(program, 2, argv);
    }
};

TEST_F(Program, TheEntrysResultIsTheExitCodeAfterTheExitProcedures)
{
    const int code = run([](rt::CommandLine arguments) {
        // The entry sees the arguments without the program name: arguments[0] is "9300", which is
        // argv[1].
        g_events.push_back("entry " + arguments[0]);
        return 7;
    });
    EXPECT_EQ(code, 7);
    EXPECT_EQ(g_events, (std::vector<std::string>{"entry 9300", "exit"}));
}

TEST_F(Program, AnExceptionEscapingTheEntryIsAFinalRuntimeError)
{
    struct Case {
        const char* name;
        rt::Entry entry;
        double gen_code;
        std::string description;
    };
    // The type of the exception selects the code: bad_alloc gives MEM, out_of_range gives BOUND,
    // and the other two give 0. The text comes from what(), or is a fixed sentence for the thrown
    // int, which has none. The text of bad_alloc differs between standard libraries, so it is
    // asked for instead of written out.
    const Case cases[] = {
        {"std::runtime_error", [](rt::CommandLine) -> int { throw std::runtime_error("boom"); }, 0,
         "boom"},
        {"std::bad_alloc", [](rt::CommandLine) -> int { throw std::bad_alloc(); }, rt::gen::MEM,
         std::bad_alloc().what()},
        {"std::out_of_range", [](rt::CommandLine) -> int { throw std::out_of_range("at"); },
         rt::gen::BOUND, "at"},
        {"no std::exception", [](rt::CommandLine) -> int { throw 42; }, 0,
         "an exception that is no std::exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework calls SetUp once per test, not once per case. Without this call the second
        // case would find two errors and two "exit" events.
        SetUp();
        EXPECT_EQ(run(c.entry), 1);
        ASSERT_EQ(g_errors.size(), 1u);
        EXPECT_EQ(g_errors[0].SubSystem, "C++");
        EXPECT_EQ(g_errors[0].GenCode, c.gen_code);
        EXPECT_EQ(g_errors[0].Description, c.description);
        EXPECT_EQ(g_errors[0].Operation, "program entry");
        EXPECT_EQ(g_events, std::vector<std::string>{"exit"});
    }
}

TEST_F(Program, AThrownRuntimeErrorKeepsItsRecord)
{
    EXPECT_EQ(run([](rt::CommandLine) -> int {
                  RuntimeError error;
                  error.SubSystem = "ZELM";
                  error.GenCode = rt::gen::ARG;
                  error.ModuleName = "origin.cpp";
                  error.ProcLine = 12;
                  throw error;
              }),
              1);
    // A RuntimeError is passed on as it is: the subsystem stays "ZELM" and is not replaced by
    // "C++", and the place of origin is not overwritten with that of the catch.
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0].SubSystem, "ZELM");
    EXPECT_EQ(g_errors[0].ModuleName, "origin.cpp");
    EXPECT_EQ(g_errors[0].ProcLine, 12);
}

TEST_F(Program, AnExceptionInAStartProcedureSkipsTheRestButNotTheExitProcedures)
{
    const int code = run([](rt::CommandLine) {
        g_events.push_back("entry");
        return 0;
    },
                         {[](rt::CommandLine) { throw std::runtime_error("in start"); },
                          [](rt::CommandLine) { g_events.push_back("second start"); }});
    EXPECT_EQ(code, 1);
    // Neither "second start" nor "entry" is recorded, so the failure ended the start-up phase as a
    // whole and went straight to the exit procedures.
    EXPECT_EQ(g_events, std::vector<std::string>{"exit"});
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0].Operation, "start-up procedure");
}

TEST_F(Program, EveryExitProcedureRunsOnceAlsoAfterOneFails)
{
    const int code = run([](rt::CommandLine) { return 0; }, {},
                         {[] {
                              g_events.push_back("first exit");
                              throw std::runtime_error("in exit");
                          },
                          [] { g_events.push_back("second exit"); }});
    // The entry returned 0, but the failure in the first exit procedure turns the exit code into
    // 1.
    EXPECT_EQ(code, 1);
    EXPECT_EQ(g_events, (std::vector<std::string>{"first exit", "second exit"}));
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0].Operation, "exit procedure");
}

TEST_F(Program, AHandlerThatLetsTheEscapedExceptionGoStillEndsTheProgramWithCode1)
{
    // This handler neither sets an exit code nor requests the end, so the 1 comes from the runtime
    // itself: returning false cannot make the program resume after an escaped exception.
    const int code = run([](rt::CommandLine) -> int { throw std::runtime_error("boom"); }, {}, {},
                         [](RuntimeError&) -> Value { return false; });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(g_events, std::vector<std::string>{"exit"});
}

TEST_F(Program, AHandlerThatThrowsItselfEndsTheProgramWithCode1)
{
    // The second exception leaves the handler while the first is being dealt with. It must not
    // reach std::terminate, and the exit procedure still has to run.
    const int code = run([](rt::CommandLine) -> int { throw std::runtime_error("boom"); }, {}, {},
                         [](RuntimeError&) -> Value { throw std::logic_error("handler broke"); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(g_events, std::vector<std::string>{"exit"});
}

TEST_F(Program, AnEndRequestedByTheHandlerSkipsTheRestOfTheEntry)
{
    const int code = run([](rt::CommandLine) {
        g_events.push_back("entry");
        RuntimeError error;
        // The call does not return, because final_handler requests the end. The entry's return
        // value of 0 is therefore never reached and the handler's code 1 stands.
        rt::raise_error(error);
        g_events.push_back("after the error");
        return 0;
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(g_events, (std::vector<std::string>{"entry", "exit"}));
}

}  // namespace
