// The checked file open: its runtime errors and what it does with each decision.

#include <gtest/gtest.h>

#include "rtserver/runtime/program.h"
#include "rtserver/support/error_handler.h"
#include "support/error_window.h"
#include "support/file_open.h"
#include "rtserver/support/file_utils.h"
#include "support/files.h"
#include "support/work_directory.h"

namespace {

using rt::RuntimeError;
using rt::Value;
namespace support = rt::support;

// The error handler, the error window and the program state outlive a single test, so they are
// reset before each test and put back after it. Each test installs its handler through decide() or
// use_the_library_handler() first, which is what saves the earlier one for TearDown.
struct FileOpen : ::testing::Test {
    void SetUp() override
    {
        support::reset_error_handling();
        rt::reset_program_state();
        // A window function that does nothing keeps a final error from waiting for a user.
        m_window = support::set_error_window([](const std::string&) {});
    }
    void TearDown() override
    {
        rt::set_error_handler(std::move(m_previous));
        support::set_error_window(std::move(m_window));
        support::reset_error_handling();
        rt::reset_program_state();
    }
    // Installs a handler that records each error and answers with the next decision.
    void decide(std::vector<Value> decisions)
    {
        // The list and the position k live inside the handler, so clearing `raised` does not start
        // the decisions over. Once the list is used up the answer is NIL.
        install([this, decisions, k = std::size_t{0}](RuntimeError& e) mutable {
            // Stores a copy, because the reference belongs to the code that raised the error.
            raised.push_back(e);
            return k < decisions.size() ? decisions[k++] : Value();
        });
    }
    void use_the_library_handler()
    {
        install([](RuntimeError& e) { return support::ZELM32ERRORHANDLER(e); });
    }
    void install(rt::ErrorHandler handler)
    {
        rt::ErrorHandler previous = rt::set_error_handler(std::move(handler));
        // Only the first call saves what it replaced. Otherwise a second one would save the test's
        // own handler, and TearDown would restore that.
        if (!m_installed)
            m_previous = std::move(previous);
        m_installed = true;
    }

    // The tests pass bare file names to open_file and look for the results here.
    test::WorkDirectory dir;
    std::vector<RuntimeError> raised;

private:
    rt::ErrorHandler m_previous;
    bool m_installed = false;
    support::ErrorWindow m_window;
};

TEST_F(FileOpen, AnOpenThatSucceedsRaisesNothing)
{
    decide({});
    const Value handle = support::open_file("new.txt", "C", "rw");
    EXPECT_TRUE(rt::files::is_open(handle));
    rt::files::close(handle);
    EXPECT_TRUE(raised.empty());
}

TEST_F(FileOpen, AMissingFileIsAnOpenErrorWithTheSystemCode)
{
    // false asks for the default, which for a failed open is the handle value -1 and no end of the
    // program.
    decide({false});
    EXPECT_EQ(support::open_file("missing.txt", "o"), Value(-1));
    ASSERT_EQ(raised.size(), 1u);
    const RuntimeError& e = raised[0];
    EXPECT_EQ(e.SubSystem, "BASE");
    EXPECT_EQ(e.GenCode, rt::gen::OPEN);
    EXPECT_EQ(e.OsCode, win32::kErrorFileNotFound);
    EXPECT_EQ(e.FileName, "missing.txt");
    EXPECT_EQ(e.Operation, "FOPEN");
    EXPECT_TRUE(e.CanDefault && e.CanRetry);
    EXPECT_FALSE(e.CanSubstitute);
}

// Lower-case "c" only creates new files, so the failure is reported under CREATE and not OPEN.
TEST_F(FileOpen, CreatingAnExistingFileIsACreateError)
{
    dir.write("there.txt", "x");
    decide({false});
    EXPECT_EQ(support::open_file("there.txt", "c"), Value(-1));
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].GenCode, rt::gen::CREATE);
    EXPECT_EQ(raised[0].OsCode, win32::kErrorFileExists);
}

TEST_F(FileOpen, ARetryOpensAgain)
{
    // true asks for another attempt. Attempts one and two are retried and the third takes the
    // default, so three errors are recorded.
    decide({true, true, false});
    EXPECT_EQ(support::open_file("missing.txt", "o"), Value(-1));
    EXPECT_EQ(raised.size(), 3u);

    // The retry finds the file that appeared meanwhile.
    raised.clear();
    // Replaces the handler directly, which is fine only because decide() has already saved the
    // original one.
    rt::set_error_handler([this](RuntimeError& e) -> Value {
        raised.push_back(e);
        dir.write("late.txt", "");
        return true;
    });
    const Value handle = support::open_file("late.txt", "o");
    EXPECT_TRUE(rt::files::is_open(handle));
    rt::files::close(handle);
    EXPECT_EQ(raised.size(), 1u);
}

TEST_F(FileOpen, ADecisionOtherThanRetryOrDefaultEndsTheProgram)
{
    // The number 0 is not taken for false: the decision has to be a logical value.
    decide({0});
    EXPECT_THROW(support::open_file("missing.txt", "o"), rt::ProgramEnd);
    EXPECT_EQ(rt::exit_code(), 1);
}

// The handler answers with the default, yet the program still ends: for this error the decision
// does not count. One recorded error shows that nothing was retried.
TEST_F(FileOpen, AModeThatOpensNothingIsAFinalArgumentError)
{
    decide({false});
    EXPECT_THROW(support::open_file("x.txt", "x"), rt::ProgramEnd);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].GenCode, rt::gen::ARG);
    EXPECT_FALSE(dir.exists("x.txt"));
}

// A sharing failure sets NETERR and returns -1, without a log entry or a request to end. The next
// test shows the contrast: a missing file is logged and ends the program.
TEST_F(FileOpen, UnderTheLibraryHandlerAFileHeldElsewhereFailsQuietly)
{
    use_the_library_handler();
    const Value holder = rt::FOPENEX("held.txt", "O", "rw");  // shares nothing
    ASSERT_TRUE(rt::files::is_open(holder));
    EXPECT_EQ(support::open_file("held.txt", "O", "rw,r"), Value(-1));
    rt::files::close(holder);
    EXPECT_TRUE(support::NETERR);
    EXPECT_FALSE(rt::end_requested());
    EXPECT_FALSE(dir.exists("klaidos.log"));
}

TEST_F(FileOpen, UnderTheLibraryHandlerAMissingFileIsFinal)
{
    use_the_library_handler();
    EXPECT_THROW(support::open_file("missing.txt", "o"), rt::ProgramEnd);
    EXPECT_FALSE(support::NETERR);
    const std::string log = dir.read("klaidos.log");
    // The search text spans two lines, so it also proves that the file line comes directly after
    // the error line.
    EXPECT_NE(log.find("Klaida: BASE/EG_OPEN(21)   0\r\nFailas: missing.txt\r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("OS klaida: 2\r\n"), std::string::npos);
}

}  // namespace
