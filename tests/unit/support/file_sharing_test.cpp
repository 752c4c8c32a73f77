#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "rtserver/support/file_utils.h"
#include "support/files.h"
#include "temp_dir.h"

using rt::Value;

namespace {

constexpr const char* kOldContent = "old content";

class FileSharing : public ::testing::Test {
protected:
    test::TempDir m_dir;

    static void close_if_open(const Value& handle)
    {
        if (rt::files::is_open(handle)) {
            EXPECT_TRUE(rt::files::close(handle));
        }
    }
};

struct SharingCase {
    const char* held;     // access of the open that holds the file
    const char* second;   // access of the second open
    bool second_opens;
};

TEST_F(FileSharing, FopenexEnforcesSharingWithinTheProcess)
{
    const SharingCase cases[] = {
        {"rw,r", "rw,r", false},  // the error log against itself
        {"rw,r", "w,rw", false},  // the holder denies writing
        {"rw,r", "r,r", false},   // the newcomer denies the holder's writing
        {"rw,r", "r,rw", true},   // a reader that shares writing
        {"rw", "r,rw", false},    // no sharing at all
        {"r,r", "r,r", true},
        {"r,r", "r,rw", true},
        {"r,rw", "rw,rw", true},
        {"r,rw", "rw,w", false},  // the newcomer denies the holder's reading
        {"rw,rw", "rw,rw", true},
    };
    const std::string name = m_dir.file("shared.log");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.held) + " then " + c.second);
        const Value held = rt::FOPENEX(name, "O", c.held);
        ASSERT_TRUE(rt::files::is_open(held));
        const Value second = rt::FOPENEX(name, "o", c.second);
        EXPECT_EQ(rt::files::is_open(second), c.second_opens);
        if (!c.second_opens) {
            EXPECT_EQ(rt::files::last_error(), win32::kErrorSharingViolation);
        }
        close_if_open(second);
        EXPECT_TRUE(rt::files::close(held));

        // Once the holder is gone, the same open succeeds.
        const Value again = rt::FOPENEX(name, "o", c.second);
        EXPECT_TRUE(rt::files::is_open(again));
        close_if_open(again);
    }
}

TEST_F(FileSharing, SharingFailureLeavesTheFileAlone)
{
    const std::string name = m_dir.file("held.txt");
    test::write_file(name, kOldContent);
    const Value held = rt::FOPENEX(name, "o", "rw,r");
    ASSERT_TRUE(rt::files::is_open(held));
    EXPECT_EQ(rt::FOPENEX(name, "C", "rw,r"), Value(-1));  // would empty it
    EXPECT_EQ(rt::files::last_error(), win32::kErrorSharingViolation);
    EXPECT_EQ(rt::FILELOG(name, "more"), Value(false));
    EXPECT_TRUE(rt::files::close(held));
    EXPECT_EQ(test::read_file(name), kOldContent);
}

// 0 when the open succeeds, else the error code; an exit status for a child process.
int second_open(const std::string& name, const char* access)
{
    const Value handle = rt::FOPENEX(name, "o", access);
    if (!rt::files::is_open(handle))
        return rt::files::last_error() & 0xFF;
    rt::files::close(handle);
    return 0;
}

// The child of a death test runs this test again from its start (the "threadsafe" style,
// the only one on Windows); it finds the parent's held file in the environment and, instead
// of holding a file of its own, only makes its second open there.
constexpr const char* kHeldFileVariable = "UTILS_TEST_HELD_FILE";

TEST(FileSharingAcrossProcesses, AnotherProcessCannotWriteAHeldLog)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* inherited = std::getenv(kHeldFileVariable);
    const bool in_child = inherited != nullptr && *inherited != '\0';

    std::optional<test::TempDir> dir;
    std::string name;
    Value held;
    static std::string assignment;  // putenv keeps the pointer
    if (in_child) {
        name = inherited;
    } else {
        dir.emplace();
        name = dir->file("klaidos.log");
        held = rt::FOPENEX(name, "O", "rw,r");
        ASSERT_TRUE(rt::files::is_open(held));
        assignment = std::string(kHeldFileVariable) + "=" + name;
        putenv(assignment.data());
    }

    EXPECT_EXIT(std::exit(second_open(name, "rw,r")),
                ::testing::ExitedWithCode(win32::kErrorSharingViolation), "");
    EXPECT_EXIT(std::exit(second_open(name, "r,rw")), ::testing::ExitedWithCode(0), "");

    if (!in_child) {
        assignment = std::string(kHeldFileVariable) + "=";
        putenv(assignment.data());
        EXPECT_TRUE(rt::files::close(held));
    }
}

}  // namespace
