/*
 * Runs FOPENEX, FILELOG, the handle functions and the existence tests against real files, with a
 * fresh temporary directory for each test. Many tests walk a table: a row prepares a file, makes
 * one call and compares the result, the error code or the content left on disk. A failed open
 * returns the value -1 and leaves its reason in last_error(), which is shared state and has to be
 * read before another file operation replaces it. Handles have to be closed before a file is read
 * back or opened again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "rtserver/support/file_utils.h"
#include "support/files.h"
#include "temp_dir.h"

using rt::Value;

namespace {

// Being non-empty, it tells a file that was left alone from one that was emptied.
constexpr const char* kOldContent = "old content";

class FileUtils : public ::testing::Test {
protected:
    test::TempDir m_dir;

    // An open handle that the test closes itself, or whose failure it expects.
    static void close_if_open(const Value& handle)
    {
        // A failed open needs no closing, so -1 is passed over; a real handle must close without
        // an error.
        if (rt::files::is_open(handle)) {
            EXPECT_TRUE(rt::files::close(handle));
        }
    }
};

// One open and what it should leave behind. `error` counts only when `opens` is false. An empty
// `content` means an empty file, unlike nullptr.
struct OpenCase {
    const char* mode;
    bool exists_before;
    bool opens;
    int error;               // last_error() after a failure
    const char* content;     // after the call; nullptr: the file does not exist
};

TEST_F(FileUtils, FopenexFollowsTheCreationDisposition)
{
    // Each mode is tried on a missing and on an existing file. "c" refuses an existing file, "C"
    // empties it, "o" and "t" refuse a missing one, and "O" creates what is missing but keeps what
    // is there.
    const OpenCase cases[] = {
        {"c", false, true, 0, ""},
        {"c", true, false, win32::kErrorFileExists, kOldContent},
        {"C", false, true, 0, ""},
        {"C", true, true, 0, ""},  // emptied
        {"o", false, false, win32::kErrorFileNotFound, nullptr},
        {"o", true, true, 0, kOldContent},
        {"O", false, true, 0, ""},
        {"O", true, true, 0, kOldContent},
        {"t", false, false, win32::kErrorFileNotFound, nullptr},
        {"t", true, true, 0, ""},  // emptied
        {"Oxyz", false, true, 0, ""},  // only the first character counts
    };
    int n = 0;
    for (const auto& c : cases) {
        // A new name for each row (case1.txt, case2.txt and so on) keeps the files of earlier rows
        // out of the way.
        const std::string name = m_dir.file("case" + std::to_string(++n) + ".txt");
        if (c.exists_before)
            test::write_file(name, kOldContent);
        const Value handle = rt::FOPENEX(name, c.mode);
        SCOPED_TRACE(std::string("mode ") + c.mode + (c.exists_before ? " existing" : " missing"));
        EXPECT_EQ(rt::files::is_open(handle), c.opens);
        if (!c.opens) {
            EXPECT_EQ(handle, Value(-1));
            // Read before the clean-up and the checks on disk below, which may change the error
            // code.
            EXPECT_EQ(rt::files::last_error(), c.error);
        }
        // Closed before the content is read, because an open handle may keep other opens out.
        close_if_open(handle);
        EXPECT_EQ(std::filesystem::exists(name), c.content != nullptr);
        if (c.content) {
            EXPECT_EQ(test::read_file(name), c.content);
        }
    }
}

TEST_F(FileUtils, FopenexRefusesUnknownModesWithoutTouchingTheFileSystem)
{
    const std::string existing = m_dir.file("existing.txt");
    const std::string missing = m_dir.file("missing.txt");
    test::write_file(existing, kOldContent);
    // Leaves a known error behind: a refused open must not call the system at all, so the
    // error must still be there right after it (any system call may change it on Windows).
    auto provoke_known_error = [&] {
        // "c" on an existing file must fail, which sets a code that the refused open has no reason
        // to produce itself.
        ASSERT_EQ(rt::FOPENEX(existing, "c"), Value(-1));
        ASSERT_EQ(rt::files::last_error(), win32::kErrorFileExists);
    };

    // "T" shows that case matters and " O" that leading blanks are not skipped. The last three are
    // not strings at all.
    const Value modes[] = {"x", "", "T", " O", "1", Value(), 1, true};
    for (const Value& mode : modes) {
        SCOPED_TRACE(rt::debug_text(mode));
        provoke_known_error();
        EXPECT_EQ(rt::FOPENEX(missing, mode), Value(-1));
        EXPECT_EQ(rt::files::last_error(), win32::kErrorFileExists);
        // Set again so that the second refusal is judged by itself and not by what the checks in
        // between left.
        provoke_known_error();
        // Even with write access asked for, an unknown mode must not fall back to opening the
        // file; the content check below confirms it.
        EXPECT_EQ(rt::FOPENEX(existing, mode, "rw"), Value(-1));
        EXPECT_EQ(rt::files::last_error(), win32::kErrorFileExists);
        EXPECT_FALSE(std::filesystem::exists(missing));
        EXPECT_EQ(test::read_file(existing), kOldContent);
    }
    // The array holds a usable path but is refused all the same: a name must itself be a string.
    const Value names[] = {Value(), 12, rt::array(missing)};
    for (const Value& name : names) {
        SCOPED_TRACE(rt::debug_text(name));
        provoke_known_error();
        EXPECT_EQ(rt::FOPENEX(name, "O"), Value(-1));
        EXPECT_EQ(rt::files::last_error(), win32::kErrorFileExists);
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// `access` may be NIL, which stands for leaving the argument out and selects the default of the
// mode.
struct AccessCase {
    const char* mode;
    Value access;
    bool can_write;
};

TEST_F(FileUtils, FopenexGrantsTheRequestedAccess)
{
    const AccessCase cases[] = {
        {"o", {}, false},  // default for o and O: read
        {"O", {}, false},
        {"C", {}, true},   // default for c, C and t: read and write
        {"t", {}, true},
        {"o", "r", false},
        {"o", "w", true},
        {"o", "rw", true},
        {"o", "wr,rw", true},
        {"o", "r,w", false},  // the letters after the comma are sharing, not access
    };
    const std::string name = m_dir.file("access.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + rt::debug_text(c.access));
        // Written anew for each row, because "o" and "t" need an existing file, and earlier rows
        // may have emptied or changed it.
        test::write_file(name, "x");
        const Value handle = rt::FOPENEX(name, c.mode, c.access);
        ASSERT_TRUE(rt::files::is_open(handle));
        // The write itself is the probe: a handle opened for reading only must return false here,
        // although the open succeeded.
        EXPECT_EQ(rt::files::write(handle, "y"), c.can_write);
        EXPECT_TRUE(rt::files::close(handle));
    }
}

TEST_F(FileUtils, FopenexSetsTheReadOnlyAttributeOnCreation)
{
    const std::string plain = m_dir.file("plain.txt");
    const std::string read_only = m_dir.file("read-only.txt");
    close_if_open(rt::FOPENEX(plain, "c"));
    // The fourth argument sets the attribute of the new file, the third the access of this handle,
    // so a file can be created read-only through a handle opened for writing.
    close_if_open(rt::FOPENEX(read_only, "c", "rw", "r"));
    const auto plain_attributes = rt::files::file_attributes(plain);
    const auto read_only_attributes = rt::files::file_attributes(read_only);
    ASSERT_TRUE(plain_attributes && read_only_attributes);
    // Only the read-only bit is tested, since the system may set other attribute bits.
    EXPECT_EQ(*plain_attributes & win32::kAttrReadOnly, 0u);
    EXPECT_NE(*read_only_attributes & win32::kAttrReadOnly, 0u);
}

TEST_F(FileUtils, FopenexOfADirectoryFails)
{
    EXPECT_EQ(rt::FOPENEX(m_dir.path().string(), "o", "r"), Value(-1));
    EXPECT_EQ(rt::files::last_error(), win32::kErrorAccessDenied);
}

TEST_F(FileUtils, FileOperationsAppendAtTheEnd)
{
    const std::string name = m_dir.file("append.txt");
    test::write_file(name, "head;");
    const Value handle = rt::FOPENEX(name, "O", "rw,r");
    ASSERT_TRUE(rt::files::is_open(handle));
    // Without this step writing would start at offset 0 and overwrite "head;".
    EXPECT_TRUE(rt::files::seek_end(handle));
    // The explicit length keeps the zero byte: 4 letters, the zero, CR and LF make 7. Built from
    // the literal alone, the string would stop after "tail".
    EXPECT_TRUE(rt::files::write(handle, std::string("tail\0\r\n", 7)));
    EXPECT_TRUE(rt::files::close(handle));
    EXPECT_EQ(test::read_file(name), std::string("head;tail\0\r\n", 12));
}

TEST_F(FileUtils, FileOperationsRefuseValuesThatAreNoHandles)
{
    // -1 is what a failed open returns, so it can reach these functions in practice. Infinity fits
    // no integer type, so it has to be refused before any conversion.
    const Value not_handles[] = {-1, Value(), "3", 2.5, std::numeric_limits<double>::infinity()};
    for (const Value& v : not_handles) {
        SCOPED_TRACE(rt::debug_text(v));
        EXPECT_FALSE(rt::files::is_open(v));
        EXPECT_FALSE(rt::files::seek_end(v));
        EXPECT_FALSE(rt::files::write(v, "x"));
        EXPECT_FALSE(rt::files::close(v));
    }
}

// The first call creates the file and the second adds to it, which shows that FILELOG does not
// empty an existing log.
TEST_F(FileUtils, FilelogAppendsLinesWithCrLf)
{
    const std::string name = m_dir.file("new.log");
    EXPECT_EQ(rt::FILELOG(name, "a"), Value(true));
    EXPECT_EQ(rt::FILELOG(name, "b"), Value(true));
    EXPECT_EQ(test::read_file(name), "a\r\nb\r\n");
}

TEST_F(FileUtils, FilelogLeavesOutTheLineEndWhenAskedTo)
{
    // The flag may be of any type. Non-zero numbers, strings with more than blanks and the filled
    // array suppress the line end; zero, blank strings, NIL and an empty date do not.
    const std::pair<Value, bool> flags[] = {
        {true, true},   {1, true},    {-0.5, true}, {"x", true},  {rt::array(1), true},
        {false, false}, {0, false},   {"", false},  {"  ", false}, {Value(), false},
        {rt::Date{}, false},
    };
    int n = 0;
    for (const auto& [flag, suppresses] : flags) {
        SCOPED_TRACE(rt::debug_text(flag));
        const std::string name = m_dir.file("flag" + std::to_string(++n) + ".log");
        EXPECT_EQ(rt::FILELOG(name, "text", flag), Value(true));
        EXPECT_EQ(test::read_file(name), suppresses ? "text" : "text\r\n");
    }
}

TEST_F(FileUtils, FilelogFailsWhenTheFileCannotBeOpened)
{
    // A missing directory is not created on the way. All three failures come back as false,
    // without an exception.
    EXPECT_EQ(rt::FILELOG(m_dir.file("no-such-dir/x.log"), "a"), Value(false));
    EXPECT_EQ(rt::FILELOG(m_dir.path().string(), "a"), Value(false));
    EXPECT_EQ(rt::FILELOG(Value(), "a"), Value(false));
}

TEST_F(FileUtils, ExistenceTestsTellDirectoriesFromFiles)
{
    const std::string dir = m_dir.file("sub");
    const std::string file = m_dir.file("file.txt");
    std::filesystem::create_directory(dir);
    test::write_file(file, "x");
    struct Case {
        Value path;
        bool dir_exists, file_exists;
    };
    // Only a directory may carry the trailing backslash: "file.txt\" is neither a file nor a
    // directory. A lone backslash is expected to be neither as well.
    std::vector<Case> cases = {
        {dir, true, false},
        {dir + "\\", true, false},  // one trailing backslash is ignored
        {file, false, true},
        {file + "\\", false, false},
        {m_dir.file("missing"), false, false},
        {m_dir.file("missing") + "\\", false, false},
        {"", false, false},
        {"\\", false, false},
        {Value(), false, false},
        {7, false, false},
    };
    // A device is neither (where the system has one at a known path).
    std::error_code ec;
    // The overload with an error code does not throw where the path is missing, so the row is
    // simply left out there.
    if (std::filesystem::is_character_file("/dev/null", ec))
        cases.push_back({"/dev/null", false, false});
    // Both functions are asked about each path, so a directory reported as a file, or the reverse,
    // fails too.
    for (const auto& c : cases) {
        SCOPED_TRACE(rt::debug_text(c.path));
        EXPECT_EQ(rt::DIREXIST(c.path), Value(c.dir_exists));
        EXPECT_EQ(rt::FILEEXIST(c.path), Value(c.file_exists));
    }
}

}  // namespace
