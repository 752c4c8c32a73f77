// The start-up hook, the library object and the fallback handlers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "rtserver/runtime/program.h"
#include "runtime/protected_region.h"
#include "rtserver/support/core0.h"
#include "rtserver/support/error_handler.h"
#include "support/error_window.h"
#include "support/libver.h"
#include "support/settings.h"
#include "support/work_directory.h"

namespace {

using rt::RuntimeError;
using rt::Value;
namespace support = rt::support;
using Versions = std::vector<support::LibraryVersion>;

// Setting a name again replaces its version in place: RTCOMM goes from 1.0 to 1.1 and still stands
// ahead of DEMO, which was registered after it.
TEST(LibraryObject, RegistersEachNameOnceInTheOrderOfFirstRegistration)
{
    support::ZELMCLASS library;
    EXPECT_TRUE(library.aLibraryVersion.empty());
    // The call returns the object itself, which is what lets registrations be chained as below.
    support::ZELMCLASS& same = library.SetLibraryVersion("RTCOMM", "1.0");
    EXPECT_EQ(&same, &library);
    library.SetLibraryVersion("DEMO", "0.1").SetLibraryVersion("RTCOMM", "1.1");
    library.SetLibraryVersion("rtcomm", "2.0");  // letter case makes a separate name
    EXPECT_EQ(library.aLibraryVersion,
              (Versions{{"RTCOMM", "1.1"}, {"DEMO", "0.1"}, {"rtcomm", "2.0"}}));
}

TEST(LibraryObject, GetVersionIsTheBuildStampWithoutAnyRegistration)
{
    const support::ZELMCLASS library;
    // The pattern must match the whole stamp. A day below 10 has one digit and no padding, and the
    // time has two digits in each part.
    EXPECT_TRUE(std::regex_match(library.GetVersion(),
                                 std::regex(R"([A-Z][a-z]{2} [1-9]\d? \d{4}, \d\d:\d\d:\d\d)")))
        << library.GetVersion();
    EXPECT_EQ(library.GetVersion(), support::library_build_stamp());
}

TEST(LibraryObject, TheSenderStartsAsTheErrorMailbox)
{
    EXPECT_EQ(support::ZELMCLASS().ErrorSender, support::error_mailbox());
}

TEST(Settings, TheUserSettingsDefaultToHarmlessValues)
{
    // The defaults show only while neither variable is set, so a machine with its own settings
    // skips the test instead of failing it.
    if (std::getenv(support::kSmtpServerVariable) || std::getenv(support::kErrorMailboxVariable))
        GTEST_SKIP() << "the settings are set in this environment";
    EXPECT_EQ(support::smtp_server(), "127.0.0.1");
    EXPECT_EQ(support::error_mailbox(), "klaidos@localhost");
}

TEST(BuildStamp, TakesTheCompilersDateAndTimeWithoutTheDayPadding)
{
    EXPECT_EQ(support::build_stamp("Nov 29 2006", "19:27:49"), "Nov 29 2006, 19:27:49");
    // The compiler's date pads a one-digit day with a second space; the stamp closes that gap, so
    // "Dec  6 2026" becomes "Dec 6 2026".
    EXPECT_EQ(support::build_stamp("Dec  6 2026", "07:05:00"), "Dec 6 2026, 07:05:00");
}

TEST(MinimalReport, ListsEveryFieldAlsoWhenItIsEmpty)
{
    RuntimeError error;
    error.Operation = "fail-arg";
    error.Description = "Argument error";
    error.ModuleName = "main.cpp";
    error.ProcName = "FAULTS_PROC";
    error.ProcLine = 42;
    EXPECT_EQ(support::minimal_report(error),
              "Error!\r\nOperation: fail-arg\r\nDescription: Argument error\r\nSource: main.cpp\r\n"
              "Procedure: FAULTS_PROC\r\nLine: 42\r\n");
    // A default error still gives all its labels, each with nothing after it, and the line number
    // prints as 0.
    EXPECT_EQ(support::minimal_report(RuntimeError{}),
              "Error!\r\nOperation: \r\nDescription: \r\nSource: \r\nProcedure: \r\nLine: 0\r\n");
}

TEST(BreakHandler, ThrowsTheErrorItIsGiven)
{
    RuntimeError error;
    error.Description = "thrown";
    try {
        support::BREAKBLOCK()(error);
        // Reached only if the handler returns. An exception of another type would pass the catch
        // below and fail the test as well.
        FAIL() << "the break handler returned";
    } catch (const RuntimeError& thrown) {
        EXPECT_EQ(thrown.Description, "thrown");
    }
}

// A whole program run, with the process state put back afterwards.
struct StartUp : ::testing::Test {
    void SetUp() override
    {
        // The settings and the library object are process-wide, so they are saved before a test
        // lets CLIPINIT overwrite them.
        m_settings = support::process_settings();
        m_library = support::GOZELM;
        support::reset_error_handling();
        rt::reset_program_state();
        // The callback holds this fixture's address, so TearDown must put the previous window back
        // before the fixture is destroyed.
        m_window = support::set_error_window([this](const std::string& r) { windows.push_back(r); });
        // The list is static and outlives each fixture; without this a test would see the events
        // of the one before.
        events.clear();
    }
    void TearDown() override
    {
        support::set_error_window(std::move(m_window));
        support::process_settings() = m_settings;
        support::GOZELM = m_library;
        support::reset_error_handling();
        rt::reset_program_state();
        // Empty handlers take the place of those a test installed, so that a later test does not
        // start with CLIPINIT's handler.
        rt::set_error_handler({});
        rt::set_break_handler({});
    }

    // Builds a program whose entry and exit procedures only record that they ran. The tests vary
    // the start-up list, whose order decides which handler is in force when an error is raised.
    static rt::ProgramDefinition program(std::vector<rt::StartupProcedure> startup)
    {
        rt::ProgramDefinition p;
        p.initial_handler = support::ERRORBLOCK();
        p.break_handler = support::BREAKBLOCK();
        p.startup = std::move(startup);
        p.entry = [](rt::CommandLine) {
            events.push_back("entry");
            return 0;
        };
        p.exit = {[] { events.push_back("exit"); }};
        return p;
    }
    static int run(const rt::ProgramDefinition& p)
    {
        char name[] = "program";
        char* argv[] = {name, nullptr};
        return rt::run_program(p, 1, argv);
    }
    // Records "raise" before the error and "raise returned" after it. The second is missing from
    // every expected list, which shows that control leaves raise_error without coming back here.
    static void raise_argument_error(rt::CommandLine)
    {
        events.push_back("raise");
        RuntimeError error;
        error.SubSystem = "ZELM";
        error.GenCode = rt::gen::ARG;
        error.Operation = "op";
        error.Description = "bad";
        rt::raise_error(error);
        events.push_back("raise returned");
    }

    // Static, so that the lambdas without captures in program() and the static procedures can
    // reach it.
    inline static std::vector<std::string> events;
    test::WorkDirectory dir;
    std::vector<std::string> windows;

private:
    support::ProcessSettings m_settings;
    std::shared_ptr<support::ZELMCLASS> m_library;
    support::ErrorWindow m_window;
};

TEST_F(StartUp, ClipInitCreatesTheLibraryObjectFixesTheSettingsAndInstallsTheHandler)
{
    // Clears whatever the process already holds, so that the object and the settings checked below
    // can only come from CLIPINIT.
    support::GOZELM.reset();
    support::process_settings() = {};
    support::CLIPINIT({});
    ASSERT_TRUE(support::GOZELM);
    EXPECT_TRUE(support::GOZELM->aLibraryVersion.empty());
    EXPECT_TRUE(support::process_settings().exact_comparison);
    EXPECT_EQ(support::process_settings().date_format, "YYYY.MM.DD");
    EXPECT_EQ(support::process_settings().default_directory, "");

    // Two errors that the installed handler settles by a value: division by zero gives 0 and a
    // lock failure gives true. Neither is final, so no log appears.
    RuntimeError zero_division;
    zero_division.GenCode = rt::gen::ZERODIV;
    EXPECT_EQ(rt::raise_error(zero_division), Value(0)) << "the installed handler decides";
    RuntimeError lock;
    lock.GenCode = rt::gen::LOCK;
    EXPECT_EQ(rt::raise_error(lock), Value(true));
    EXPECT_FALSE(dir.exists("klaidos.log"));
}

TEST_F(StartUp, AnErrorBeforeTheHookGetsTheMinimalReportAndTheExitProceduresRun)
{
    support::GOZELM.reset();
    testing::internal::CaptureStdout();
    // The raising procedure stands before CLIPINIT, so the initial handler is still in force. It
    // ends the run there: the hook and the entry are skipped, but the exit procedure is still
    // called.
    const int code = run(program({raise_argument_error, support::CLIPINIT}));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0) << "the minimal handler leaves the exit code";
    EXPECT_EQ(events, (std::vector<std::string>{"raise", "exit"}));
    // rfind with position 0 compares only the beginning, which leaves the procedure and line open.
    // The source was not set by raise_argument_error, so it is filled in on the way to the report.
    EXPECT_EQ(out.rfind("Error!\r\nOperation: op\r\nDescription: bad\r\nSource: core0_test.cpp\r\n", 0), 0u)
        << out;
    EXPECT_FALSE(support::GOZELM) << "the hook did not run";
    EXPECT_FALSE(dir.exists("klaidos.log")) << "no log before the hook";
    EXPECT_TRUE(windows.empty());
}

TEST_F(StartUp, AStartProcedureAfterTheHookRunsWithTheRealHandler)
{
    // With the hook first, the same error reaches the full handler: exit code 1, a log record and
    // one window. The entry is skipped here too.
    const int code = run(program({support::CLIPINIT, raise_argument_error}));
    EXPECT_EQ(code, 1);
    EXPECT_EQ(events, (std::vector<std::string>{"raise", "exit"}));
    EXPECT_NE(dir.read("klaidos.log").find("Klaida: ZELM/EG_ARG(1)   0\r\n"), std::string::npos);
    EXPECT_EQ(windows.size(), 1u);
}

TEST_F(StartUp, AProtectedRegionInsideTheProgramGetsTheBreakHandler)
{
    // Static, so that the nested lambdas can set it without a capture; it is cleared on the next
    // line because it keeps its value when the test is repeated.
    static bool recovered;
    recovered = false;
    const int code = run(program({support::CLIPINIT, [](rt::CommandLine) {
                                      rt::protect([] { raise_argument_error({}); },
                                                  [](RuntimeError& e) { recovered = e.Description == "bad"; });
                                  }}));
    EXPECT_TRUE(recovered);
    EXPECT_EQ(code, 0);
    // The break handler throws out of raise_error and the region's recovery takes the error. The
    // program therefore goes on to its entry and ends with code 0, with nothing logged.
    EXPECT_EQ(events, (std::vector<std::string>{"raise", "entry", "exit"}));
    EXPECT_FALSE(dir.exists("klaidos.log"));
}

}  // namespace
