// The harness's own ways out: a test that ends early, in either order of destruction, and
// an in-process server that fails, each end within a bound and say why.

#include <gtest/gtest.h>

#include <filesystem>

#include "demo/demo_app.h"
#include "rtserver/client/test_terminal.h"
#include "rtserver/session/server_program.h"
#include "support/loopback.h"
#include "support/work_directory.h"

namespace {

using namespace rt::client;

const char kTitle[] = "Remote terminal demo application";

// Less than the harness's own watchdog, so that a teardown that waits for it fails here.
constexpr std::chrono::seconds kTeardownLimit{5};

std::unique_ptr<ServerUnderTest> demo_in_process()
{
    return ServerUnderTest::run_in_process(
        [](int port) { return rt::run_server_in_process(port, [] { demo::setup_frame(); }); });
}

std::unique_ptr<ServerUnderTest> demo_process()
{
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("rt-teardown-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return ServerUnderTest::start_process({RT_SERVER_BINARY}, dir.string());
}

class EarlyTeardown : public ::testing::TestWithParam<bool> {
protected:
    std::unique_ptr<ServerUnderTest> start() const { return GetParam() ? demo_in_process() : demo_process(); }
};

TEST_P(EarlyTeardown, AServerThatNoTerminalReachedIsReleasedAtOnce)
{
    loopback::Watchdog watchdog(kTeardownLimit);
    auto server = start();
    server.reset();  // as when an assertion fails before the terminal is made
}

TEST_P(EarlyTeardown, ATerminalThatOutlivesItsServerHangsNeither)
{
    loopback::Watchdog watchdog(kTeardownLimit);
    auto server = start();
    TestTerminal terminal(server->port());
    terminal.wait_for_window(kTitle);
    server.reset();
    // The terminal learns that the session is gone instead of waiting for it.
    try {
        terminal.wait_for_end();
        ADD_FAILURE() << "the session ended normally";
    } catch (const HarnessError& e) {
        EXPECT_NE(std::string(e.what()).find("lost"), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(InProcessAndAsProcess, EarlyTeardown, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "InProcess" : "Process"; });

TEST(ServerProcess, AProgramThatCannotStartIsAHarnessErrorThatNamesIt)
{
    const test::WorkDirectory directory;
    try {
        ServerUnderTest::start_process({"/nonexistent/rtserver"}, directory.path().string());
        ADD_FAILURE() << "a server was started";
    } catch (const HarnessError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot start /nonexistent/rtserver"), std::string::npos)
            << e.what();
    }
}

}  // namespace
