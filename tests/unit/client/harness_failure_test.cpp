// An in-process server whose application fails: the test gets a readable HarnessError
// from wait_for_exit, with the error's report where the server's start-up installed the
// error handler.

#include <gtest/gtest.h>

#include "demo/demo_app.h"
#include "rtserver/client/test_terminal.h"
#include "rtserver/session/server_program.h"
#include "rtserver/session/session_loop.h"
#include "support/error_window.h"
#include "support/loopback.h"
#include "support/work_directory.h"

namespace {

using namespace rt::client;

const char kTitle[] = "Remote terminal demo application";
const char kFailure[] = "the click callback failed on purpose";

// The demo's frame, whose click fails with a final runtime error.
void failing_frame()
{
    // The callback intercepts the one event that has to fail and hands the rest to
    // demo::FRAME_PROC, so until the click the frame behaves as the demo's own.
    demo::setup_frame([](rt::RObject& frame, const std::string& event, const rt::Value& argument) {
        if (event == "lclick") {
            rt::RuntimeError error;
            error.SubSystem = "TEST";
            error.Operation = "CLICK";
            error.Description = kFailure;
            rt::raise_final(std::move(error));
        }
        return demo::FRAME_PROC(frame, event, argument);
    });
}

// Clicks the frame and returns what wait_for_exit threw.
std::string failure_of(ServerUnderTest& server)
{
    TestTerminal terminal(server.port());
    terminal.click(terminal.wait_for_window(kTitle));
    // The click goes out once the terminal has read "#RtcMain", and the terminal reads
    // only while it waits: wait until the failed server has closed the connection.
    EXPECT_THROW(terminal.wait_for_end(), HarnessError);
    // A normal end is turned into text such as "exit code 0" rather than a separate result, so
    // that a caller's search for the expected part fails on it as on any wrong message.
    try {
        const int code = server.wait_for_exit();
        return "exit code " + std::to_string(code);
    } catch (const HarnessError& e) {
        return e.what();
    }
}

TEST(HarnessFailure, AFinalErrorInAnEntryWithoutTheStartUpIsAReadableFailure)
{
    loopback::Watchdog watchdog;
    auto server = ServerUnderTest::run_in_process([](int port) {
        // The entry calls rt::MAIN itself and so bypasses run_server_in_process, whose start-up
        // the next test relies on for the report. The failure text is expected to name
        // run_server_in_process instead.
        const std::vector<std::string> arguments{std::to_string(port)};
        return rt::MAIN(arguments, failing_frame);
    });
    const std::string failure = failure_of(*server);
    rt::reset_program_state();  // the end it requested would end the next server at once
    EXPECT_NE(failure.find("final error"), std::string::npos) << failure;
    EXPECT_NE(failure.find("run_server_in_process"), std::string::npos) << failure;
}

TEST(HarnessFailure, AFinalErrorInAnInProcessServerIsAFailureWithItsReportAndIsLogged)
{
    loopback::Watchdog watchdog;
    test::WorkDirectory directory;
    auto server = ServerUnderTest::run_in_process(
        [](int port) { return rt::run_server_in_process(port, failing_frame); });
    const std::string failure = failure_of(*server);
    // The parts come from different places: the first is wording about the in-process server,
    // while kFailure and CLICK are the Description and Operation that failing_frame set, so
    // finding both shows that the report itself came through.
    for (const char* part : {"the in-process server failed", kFailure, "CLICK", "RMAIN"})
        EXPECT_NE(failure.find(part), std::string::npos) << part << " in:\n" << failure;
    EXPECT_NE(directory.read("klaidos.log").find(kFailure), std::string::npos);
}

TEST(HarnessFailure, AnInProcessServerRunsAgainAfterOneFailedAndEndsWithExitCodeZero)
{
    loopback::Watchdog watchdog;
    test::WorkDirectory directory;
    // The second failing run shows that the end requested by the first does not carry over. The
    // test makes no rt::reset_program_state() call between the runs, unlike the one that enters
    // through rt::MAIN.
    for (int run = 0; run < 2; ++run) {
        auto failing = ServerUnderTest::run_in_process(
            [](int port) { return rt::run_server_in_process(port, failing_frame); });
        EXPECT_NE(failure_of(*failing).find(kFailure), std::string::npos) << "run " << run;
    }
    auto server = ServerUnderTest::run_in_process(
        [](int port) { return rt::run_server_in_process(port, [] { demo::setup_frame(); }); });
    TestTerminal terminal(server->port());
    terminal.wait_for_window(kTitle);
    terminal.choose("exit");
    terminal.wait_for_end();
    EXPECT_EQ(server->wait_for_exit(), 0);
}

TEST(HarnessFailure, AnInProcessServerPutsTheTestsErrorHandlerAndWindowBack)
{
    loopback::Watchdog watchdog;
    test::WorkDirectory directory;
    int handled = 0;
    // This callback and the window's below capture locals of the test by reference. The previous
    // ones are kept so that they can be put back before those locals go.
    rt::ErrorHandler previous = rt::set_error_handler([&handled](rt::RuntimeError&) -> rt::Value {
        ++handled;
        return false;
    });
    std::vector<std::string> shown;
    rt::support::ErrorWindow previous_window =
        rt::support::set_error_window([&shown](const std::string& report) { shown.push_back(report); });

    auto server = ServerUnderTest::run_in_process(
        [](int port) { return rt::run_server_in_process(port, failing_frame); });
    EXPECT_NE(failure_of(*server).find(kFailure), std::string::npos);
    EXPECT_TRUE(shown.empty()) << "the server's report went to the test's window";

    rt::RuntimeError error;
    error.CanDefault = true;
    // raise_error passes on what the handler returned. The count is 1 after this one error, which
    // also shows that the server's earlier failure did not go through the test's handler: that
    // would have made it 2.
    EXPECT_EQ(rt::raise_error(error), rt::Value(false));
    EXPECT_EQ(handled, 1);
    EXPECT_FALSE(rt::end_requested());
    rt::support::show_error_window("a report of the test");
    EXPECT_EQ(shown.size(), 1u);

    // Restored last, since the checks above need the test's own pair in place. Those checks are
    // EXPECTs, so one that fails does not skip this and leave lambdas installed whose captures are
    // gone.
    rt::support::set_error_window(std::move(previous_window));
    rt::set_error_handler(std::move(previous));
}

}  // namespace
