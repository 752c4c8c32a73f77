// ZELM32ERRORHANDLER's decisions and the order of a final error's log and window.

#include <gtest/gtest.h>

#include <filesystem>

#include "error_handling_fixture.h"
#include "rtserver/runtime/program.h"
#include "rtserver/support/error_handler.h"
#include "rtserver/support/error_log.h"

namespace {

using rt::RuntimeError;
using rt::Value;
using test::ErrorHandling;
using test::kRule;
namespace support = rt::support;

RuntimeError error_of(double gen_code, double os_code = 0, bool can_default = false)
{
    RuntimeError error;
    error.SubSystem = "TEST";
    error.GenCode = gen_code;
    error.OsCode = os_code;
    error.CanDefault = can_default;
    error.Description = "described";
    return error;
}

// One error and everything the handler must leave behind for it: its return value, NETERR, and
// whether the error was final.
struct DecisionCase {
    const char* name;
    double gen_code;
    double os_code;
    bool can_default;
    bool can_retry_and_substitute;  // flags that must not change the decision
    Value decision;
    bool neterr;
    bool final;
};

TEST_F(ErrorHandling, DecidesInTheOrderOfItsRules)
{
    // Division by zero and lock failures are settled by the generic code alone, whatever the flags
    // say. Next come code 21 with OS code 32, and code 40 with any OS code, which give false and
    // set NETERR only if CanDefault is set. All else is final: 21 with OS code 2, for example, or
    // 20 with OS code 32.
    const DecisionCase cases[] = {
        {"division by zero", 5, 0, false, false, Value(0), false, false},
        {"division by zero, flags ignored", 5, 32, true, true, Value(0), false, false},
        {"lock failure", 41, 0, false, false, Value(true), false, false},
        {"lock failure, flags ignored", 41, 0, true, true, Value(true), false, false},
        {"sharing violation that may default", 21, 32, true, false, Value(false), true, false},
        {"append lock that may default", 40, 0, true, false, Value(false), true, false},
        {"append lock with an OS code", 40, 5, true, false, Value(false), true, false},
        {"sharing violation without default", 21, 32, false, true, Value(), false, true},
        {"append lock without default", 40, 0, false, false, Value(), false, true},
        {"open failure of another OS code", 21, 2, true, false, Value(), false, true},
        {"OS code 32 on a create failure", 20, 32, true, false, Value(), false, true},
        {"argument error", 1, 0, false, false, Value(), false, true},
        {"no generic code", 0, 0, true, true, Value(), false, true},
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so each must start afresh. Six rows are final and each
        // expects its window, more than the limit of three, so the window count has to start again
        // as well.
        support::reset_error_handling();
        rt::reset_program_state();
        windows.clear();
        std::filesystem::remove(dir.path() / "klaidos.log");

        RuntimeError error = error_of(c.gen_code, c.os_code, c.can_default);
        error.CanRetry = error.CanSubstitute = c.can_retry_and_substitute;
        EXPECT_EQ(support::ZELM32ERRORHANDLER(error), c.decision);
        EXPECT_EQ(support::NETERR, c.neterr);
        // A final error is seen in five places that must agree: the end request, exit code 1, the
        // log, one window and the nil result.
        EXPECT_EQ(rt::end_requested(), c.final);
        EXPECT_EQ(rt::exit_code(), c.final ? 1 : 0);
        EXPECT_EQ(dir.exists("klaidos.log"), c.final);
        EXPECT_EQ(windows.size(), c.final ? 1u : 0u);
    }
}

TEST_F(ErrorHandling, AFinalErrorLogsItsReportBeforeShowingIt)
{
    RuntimeError error = error_of(1);
    error.SubSystem = "ZELM";
    // Replaces the fixture's window with one that looks into the log while it is being shown;
    // after the handler has returned, the order could no longer be seen. TearDown still puts back
    // the window from before the fixture.
    support::set_error_window([this](const std::string& report) {
        windows.push_back(report);
        EXPECT_NE(dir.read("klaidos.log").find(report), std::string::npos)
            << "the log is written before the window is shown";
    });
    support::ZELM32ERRORHANDLER(error);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_NE(windows[0].find("Klaida: ZELM/EG_ARG(1)   0\r\n"), std::string::npos);
    // The record is the rule, the very text the window got, and one more line end.
    EXPECT_EQ(dir.read("klaidos.log"), kRule + "\r\n" + windows[0] + "\r\n");
}

}  // namespace
