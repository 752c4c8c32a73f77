// ZELM32ERRORHANDLER's decisions, the error log's bytes, the debug-log marker, the window
// limit and RUNERROR.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "runtime/call_trace.h"
#include "runtime/program.h"
#include "support/error_window.h"
#include "support/errorsys.h"
#include "support/files.h"
#include "support/miscprg.h"
#include "support/work_directory.h"

namespace {

using rt::RuntimeError;
using rt::Value;
namespace support = rt::support;

const std::string kRule(64, '=');
// 19 "=", " KLAIDA KLAIDŲ APDIRBIME " in windows-1257, 20 "=".
const std::string kSeparator = "=================== KLAIDA KLAID\xD8 APDIRBIME ====================";

struct ErrorHandling : ::testing::Test {
    void SetUp() override
    {
        support::reset_error_handling();
        rt::reset_program_state();
        m_previous_window =
            support::set_error_window([this](const std::string& report) { windows.push_back(report); });
    }
    void TearDown() override
    {
        support::set_error_window(std::move(m_previous_window));
        support::reset_error_handling();
        rt::reset_program_state();
    }

    test::WorkDirectory dir;
    std::vector<std::string> windows;

private:
    support::ErrorWindow m_previous_window;
};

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

TEST(SeparatorLine, IsSixtyFourCharactersWithTheTitleCentred)
{
    ASSERT_EQ(kSeparator.size(), 64u);
    EXPECT_EQ(kSeparator.find(" KLAIDA"), 19u);
}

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
        support::reset_error_handling();
        rt::reset_program_state();
        windows.clear();
        std::filesystem::remove(dir.path() / "klaidos.log");

        RuntimeError error = error_of(c.gen_code, c.os_code, c.can_default);
        error.CanRetry = error.CanSubstitute = c.can_retry_and_substitute;
        EXPECT_EQ(support::ZELM32ERRORHANDLER(error), c.decision);
        EXPECT_EQ(support::NETERR, c.neterr);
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
    support::set_error_window([this](const std::string& report) {
        windows.push_back(report);
        EXPECT_NE(dir.read("klaidos.log").find(report), std::string::npos)
            << "the log is written before the window is shown";
    });
    support::ZELM32ERRORHANDLER(error);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_NE(windows[0].find("Klaida: ZELM/EG_ARG(1)   0\r\n"), std::string::npos);
    EXPECT_EQ(dir.read("klaidos.log"), kRule + "\r\n" + windows[0] + "\r\n");
}

TEST_F(ErrorHandling, LogRecordsAreAppendedWithTheSeparatorFromTheSecondOn)
{
    dir.write("klaidos.log", "earlier process\r\n");
    support::MSGERROR("first\r\n\r\n");
    support::MSGERROR("second\r\n\r\n");
    support::MSGERROR("third\r\n\r\n");
    EXPECT_EQ(dir.read("klaidos.log"),
              "earlier process\r\n" +                                         //
                  kRule + "\r\nfirst\r\n\r\n\r\n" +                           //
                  kSeparator + "\r\n" + kRule + "\r\nsecond\r\n\r\n\r\n" +    //
                  kSeparator + "\r\n" + kRule + "\r\nthird\r\n\r\n\r\n");
}

TEST_F(ErrorHandling, AMissingLogIsCreatedWithTheFirstReport)
{
    ASSERT_FALSE(dir.exists("klaidos.log"));
    support::MSGERROR("report\r\n\r\n");
    EXPECT_EQ(dir.read("klaidos.log"), kRule + "\r\nreport\r\n\r\n\r\n");
}

TEST_F(ErrorHandling, TheDebugLogIsMarkedOnlyWhenItExists)
{
    support::MSGERROR("one\r\n\r\n");
    EXPECT_FALSE(dir.exists("debug.log")) << "a missing debug log is not created";

    dir.write("debug.log", "trace\r\n");
    support::MSGERROR("two\r\n\r\n");
    support::MSGERROR("three\r\n\r\n");
    EXPECT_EQ(dir.read("debug.log"), "trace\r\n**** klaidos.log ****\r\n**** klaidos.log ****\r\n");
}

TEST_F(ErrorHandling, AtMostThreeWindowsAreShownButEveryReportIsLogged)
{
    for (int i = 1; i <= 5; ++i) {
        support::MSGERROR("report " + std::to_string(i) + "\r\n\r\n");
        EXPECT_EQ(support::error_window_count(), std::min(i, support::kMaxErrorWindows));
    }
    EXPECT_EQ(windows, (std::vector<std::string>{"report 1\r\n\r\n", "report 2\r\n\r\n",
                                                 "report 3\r\n\r\n"}));
    const std::string log = dir.read("klaidos.log");
    for (int i = 1; i <= 5; ++i)
        EXPECT_NE(log.find(kRule + "\r\nreport " + std::to_string(i) + "\r\n"), std::string::npos)
            << "report " << i;
}

TEST_F(ErrorHandling, ALogThatCannotBeOpenedLeavesTheReportToTheWindow)
{
    std::filesystem::create_directory(dir.path() / "klaidos.log");
    support::MSGERROR("report\r\n\r\n");
    EXPECT_EQ(windows, std::vector<std::string>{"report\r\n\r\n"});
}

TEST_F(ErrorHandling, ALogHeldByAnotherWriterIsRetriedUntilItIsFree)
{
    const Value holder = rt::FOPENEX("klaidos.log", "O", "rw");  // shares nothing
    ASSERT_TRUE(rt::files::is_open(holder));
    std::thread release([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        rt::files::close(holder);
    });
    support::MSGERROR("report\r\n\r\n");
    release.join();
    EXPECT_EQ(dir.read("klaidos.log"), kRule + "\r\nreport\r\n\r\n\r\n");
}

TEST_F(ErrorHandling, ALogHeldForLongerIsGivenUpAfterAboutASecond)
{
    const Value holder = rt::FOPENEX("klaidos.log", "O", "rw");
    ASSERT_TRUE(rt::files::is_open(holder));
    const auto start = std::chrono::steady_clock::now();
    support::MSGERROR("report\r\n\r\n");
    const auto waited = std::chrono::steady_clock::now() - start;
    rt::files::close(holder);
    EXPECT_EQ(dir.read("klaidos.log"), "");
    EXPECT_EQ(windows.size(), 1u) << "the window is shown all the same";
    EXPECT_GE(waited, std::chrono::milliseconds(500)) << "the open was retried";
}

// RUNERROR from inside a routine of the program.
struct RunErrorCall {
    std::optional<RuntimeError> raised;
    unsigned line = 0;
};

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
    call.line = __LINE__ + 1;
    support::RUNERROR(sub_code, operation, description, arguments);
    rt::set_error_handler(previous);
    return call;
}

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
    EXPECT_EQ(e.ModuleName, "error_handler_test.cpp");
}

TEST_F(ErrorHandling, RunErrorTakesWhatItIsGiven)
{
    struct Case {
        const char* name;
        Value sub_code, operation, description, arguments;
        double expected_sub_code;
        std::string expected_operation, expected_description;
        std::optional<rt::Array> expected_args;
    };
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
    rt::set_error_handler(previous);
    EXPECT_EQ(rt::exit_code(), 1);
    EXPECT_NE(dir.read("klaidos.log").find("Klaida: ZELM/EG_ARG(1)   1\r\n"), std::string::npos);
}

}  // namespace
