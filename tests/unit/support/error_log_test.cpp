// MSGERROR: the error log's bytes, the debug-log marker, the window limit and a log held
// by another writer.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "error_handling_fixture.h"
#include "rtserver/support/error_log.h"
#include "rtserver/support/file_utils.h"
#include "support/files.h"

namespace {

using rt::Value;
using test::ErrorHandling;
using test::kRule;
namespace support = rt::support;

// 19 "=", " KLAIDA KLAIDŲ APDIRBIME " in windows-1257, 20 "=".
const std::string kSeparator = "=================== KLAIDA KLAID\xD8 APDIRBIME ====================";

TEST(SeparatorLine, IsSixtyFourCharactersWithTheTitleCentred)
{
    // 19 + 25 + 20 = 64. The sum holds because the title's Ų is the single byte D8 in
    // windows-1257; in UTF-8 it would take two.
    ASSERT_EQ(kSeparator.size(), 64u);
    EXPECT_EQ(kSeparator.find(" KLAIDA"), 19u);
}

TEST_F(ErrorHandling, LogRecordsAreAppendedWithTheSeparatorFromTheSecondOn)
{
    // The log already has text, yet the first record gets no separator: what counts is whether
    // this process has reported before, not whether the file is empty.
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

    // Once the file exists, each report adds one marker line after the text already there. The
    // report made before that leaves no marker.
    dir.write("debug.log", "trace\r\n");
    support::MSGERROR("two\r\n\r\n");
    support::MSGERROR("three\r\n\r\n");
    EXPECT_EQ(dir.read("debug.log"), "trace\r\n**** klaidos.log ****\r\n**** klaidos.log ****\r\n");
}

TEST_F(ErrorHandling, AtMostThreeWindowsAreShownButEveryReportIsLogged)
{
    for (int i = 1; i <= 5; ++i) {
        support::MSGERROR("report " + std::to_string(i) + "\r\n\r\n");
        // The count follows the windows shown and stops at the limit: 1, 2, 3, 3, 3 over the five
        // reports.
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
    // A directory under the log's name makes the open fail, whatever rights the test runs with.
    std::filesystem::create_directory(dir.path() / "klaidos.log");
    support::MSGERROR("report\r\n\r\n");
    EXPECT_EQ(windows, std::vector<std::string>{"report\r\n\r\n"});
}

TEST_F(ErrorHandling, ALogHeldByAnotherWriterIsRetriedUntilItIsFree)
{
    // Opening creates the empty log and holds it, so MSGERROR's first attempt to open it fails.
    const Value holder = rt::FOPENEX("klaidos.log", "O", "rw");  // shares nothing
    ASSERT_TRUE(rt::files::is_open(holder));
    // Frees the log after 300 ms, well within the time for which MSGERROR keeps trying, so the
    // record must arrive whole. The handle is captured by value for the thread's own use.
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
    // Closed before the log is read, because this handle shares the file with nobody.
    rt::files::close(holder);
    // The file exists only because the holder created it; the report was given up, not written
    // late.
    EXPECT_EQ(dir.read("klaidos.log"), "");
    EXPECT_EQ(windows.size(), 1u) << "the window is shown all the same";
    // Only a lower bound is checked, so a slow machine cannot fail the test, while a single
    // attempt without waiting would.
    EXPECT_GE(waited, std::chrono::milliseconds(500)) << "the open was retried";
}

}  // namespace
