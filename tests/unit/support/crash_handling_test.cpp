// The crash report's road to the error handler: the record it hands over, the faulting
// thread's calls seen from the reporting thread, and a fault after the end was requested.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "platform/crash_filter.h"
#include "rtserver/runtime/call_trace.h"
#include "rtserver/runtime/program.h"
#include "support/crash_handling.h"
#include "support/crash_report.h"
#include "temp_dir.h"

namespace {

using rt::RuntimeError;
namespace support = rt::support;

struct CrashRoad : ::testing::Test {
    void SetUp() override
    {
        rt::reset_program_state();
        m_previous = rt::set_error_handler([this](RuntimeError& error) {
            handled.push_back(error);
            for (const rt::trace::CallInfo& call : rt::trace::snapshot())
                calls_seen.push_back(call.name);
            rt::set_exit_code(1);
            rt::request_end();
            return rt::Value{};
        });
    }
    void TearDown() override
    {
        rt::set_error_handler(std::move(m_previous));
        rt::reset_program_state();
    }

    std::vector<RuntimeError> handled;
    std::vector<std::string> calls_seen;

private:
    rt::ErrorHandler m_previous;
};

TEST_F(CrashRoad, TheErrorCarriesTheReportAsAFinalMemoryErrorOfTheInnermostRoutine)
{
    RT_ROUTINE("CRASHING_ROUTINE");
    const RuntimeError error = support::crash_error("GPF\r\n", rt::trace::innermost());
    EXPECT_EQ(error.Severity, 2);
    EXPECT_EQ(error.SubSystem, "ZELM");
    EXPECT_EQ(error.GenCode, 11);
    EXPECT_EQ(error.SubCode, 0);
    EXPECT_EQ(error.Description, "GPF\r\n");
    EXPECT_EQ(error.Operation, "CRASHING_ROUTINE");
    EXPECT_EQ(error.ProcName, "CRASHING_ROUTINE");
    EXPECT_EQ(error.OsCode, 0);
    EXPECT_FALSE(error.CanDefault || error.CanRetry || error.CanSubstitute);
    EXPECT_FALSE(error.Args.has_value());
}

TEST_F(CrashRoad, TheReportingThreadReportsTheFaultingThreadsCalls)
{
    RT_ROUTINE("OUTER");
    {
        RT_ROUTINE("FAULTING");
        const rt::trace::CallFrame* faulting = rt::trace::innermost();
        std::thread reporter([&] { support::report_crash("GPF\r\n", 5, faulting); });
        reporter.join();
    }
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].Description, "GPF\r\n");
    EXPECT_EQ(handled[0].Operation, "FAULTING");
    EXPECT_EQ(calls_seen, (std::vector<std::string>{"FAULTING", "OUTER"}));
    EXPECT_EQ(rt::trace::innermost()->name(), std::string("OUTER")) << "the chain is left whole";
}

TEST_F(CrashRoad, NothingIsReportedWhenTheEndWasRequestedBeforeTheFault)
{
    rt::request_end();
    support::report_crash("GPF\r\n", 5, nullptr);
    EXPECT_TRUE(handled.empty());
}

TEST_F(CrashRoad, TheHandlersEndRequestDoesNotUnwindOutOfTheReport)
{
    rt::set_error_handler([](RuntimeError&) -> rt::Value { rt::end_program(1); });
    EXPECT_NO_THROW(support::report_crash("GPF\r\n", 5, nullptr));
}

// The path of the fall-back log in the dying child process.
std::string g_fallback_log;

[[noreturn]] void fault_while_walking(const std::string& log)
{
    g_fallback_log = log;
    platform::crash::CrashHooks hooks;
    hooks.format = support::write_crash_report;
    hooks.fallback_log = g_fallback_log.c_str();
    // The unwinder reads unwind tables that a fault may have hit; here it faults itself.
    hooks.before_walk = [] { std::raise(SIGSEGV); };
    platform::crash::install(hooks);
    std::raise(SIGSEGV);
    std::abort();  // not reached: the crash filter ends the process by the signal
}

TEST(CrashFilter, AFaultWhileTheStackIsWalkedStillLogsTheHeaderTheSignalAndTheRegisters)
{
    if (!platform::crash::keeps_fallback_log())
        GTEST_SKIP() << "this platform's crash filter keeps no fall-back log";
    const test::TempDir dir;
    const std::string log = dir.file("klaidos.log");
    // NOTE: the "fast" style forks here, so the child writes where this test reads; the
    // "threadsafe" style (which another test may have set) would run the child in a
    // directory of its own.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(fault_while_walking(log), [](int) { return true; }, "");
    GTEST_FLAG_SET(death_test_style, style);

    const std::string text = test::read_file(log);
    const std::string rule(64, '=');
    const std::string head = rule + "\r\nGPF\r\n    Exception Code:" + "0000000B\r\n";
    ASSERT_EQ(text.substr(0, head.size()), head) << text;
    EXPECT_NE(text.find("\r\n    RAX:"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n    R12:"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n    CS:RIP:"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n    C stack:"), std::string::npos) << "the frames' heading: " << text;
}

}  // namespace
