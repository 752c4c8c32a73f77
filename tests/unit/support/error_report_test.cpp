// The error report with a fixed time and environment, line by line.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "rtserver/objects/robject.h"
#include "rtserver/runtime/call_trace.h"
#include "rtserver/support/error_report.h"
#include "support/settings.h"

namespace {

using rt::RuntimeError;
using rt::Value;
namespace support = rt::support;
using Lines = std::vector<std::string>;

// The report's lines; fails when a line does not end with CR LF.
Lines lines_of(const std::string& report)
{
    // An empty report gives an empty list. A report that ends in "\r\n\r\n" gives a final empty
    // string, which is why the expected lists below close with "".
    Lines lines;
    std::size_t start = 0;
    while (start < report.size()) {
        // For "a\r\nb" the first pass stores "a" and sets start to 3. The second finds no line
        // end, so "b" is reported as a failure and not stored.
        const std::size_t end = report.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "text after the last CR LF: " << report.substr(start);
            break;
        }
        const std::string line = report.substr(start, end - start);
        // Splitting on CR LF would hide a lone line feed inside a line, so it is checked for
        // separately.
        EXPECT_EQ(line.find('\n'), std::string::npos) << "bare line feed in: " << line;
        lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

// An object to pass as a call argument. The class name is in mixed case here, while the report is
// expected to show it in capitals as [O:RFRAMEWINDOW].
class TestWindow : public rt::RObject {
public:
    std::string_view class_name() const override { return "RFrameWindow"; }
};

// Gives every test the same environment, so that whole reports can be compared as text. A test
// changes only the fields of `env` it is about, before it calls describe_error.
struct ErrorReport : ::testing::Test {
    void SetUp() override
    {
        // The settings are shared by the whole process. The copy must be taken before the date
        // format changes, because TearDown puts it back for the tests that follow.
        m_saved = support::process_settings();
        support::process_settings().date_format = "YYYY.MM.DD";
        // Year, month, day, hour, minute and second. The single digits show the padding: 9, 7, 2
        // must come out as 09:07:02.
        env.time = {2007, 3, 5, 9, 7, 2};
        env.executable = "C:\\srv\\rtserver.exe";
        env.os = "Windows NT Workstation 5.1.2600 Service Pack 2";
        env.compiler = "GCC/libstdc++: 12.2.0, 2023.07.07";
        env.library_stamp = "Nov 29 2006, 19:27:49";
        env.computer = "HOST";
        env.user = "jonas";
        // The innermost call comes first, and the report keeps this order. Each entry holds the
        // routine name, the line, the arguments and then the locals, which are empty here.
        env.calls = {
            {"FRAME_PROC", 57, {rt::make<TestWindow>(), "command", "about"}, {}},
            {"RTSPROCESS", 120, {}, {}},
            {"MAIN", 80, {"9300"}, {}},
        };
    }
    void TearDown() override { support::process_settings() = m_saved; }

    support::ReportEnvironment env;

private:
    support::ProcessSettings m_saved;
};

// Sets every field that has a line of its own, so this list fixes the order of the sections and
// the blank lines between them. A change of wording or spacing in the report shows up here first.
TEST_F(ErrorReport, AFullReportReadsLineByLine)
{
    RuntimeError error;
    error.SubSystem = "BASE";
    error.GenCode = 21;
    error.SubCode = 1001;
    error.FileName = "data.dbf";
    error.Description = "Open error";
    error.Operation = "USE";
    error.OsCode = 32;
    // One string and one number: the string is expected in quotes, the number without.
    error.Args = rt::Array{"data.dbf", 2};
    // These lines follow the fixed ZELM32 line in the order given, without sorting.
    env.libraries = {{"RTCOMM", "1.2"}, {"DEMO", "0.9"}};
    // \xF0 and \xF8 are single bytes, so the text is compared in a one-byte encoding and not as
    // UTF-8. A hex escape takes in every hex digit after it; here "y" and the blank end it.
    EXPECT_EQ(lines_of(support::describe_error(error, env)),
              (Lines{
                  "2007.03.05 09:07:02",
                  "",
                  "Klaida: BASE/EG_OPEN(21)   1001",
                  "Failas: data.dbf",
                  "Apra\xF0ymas: Open error",
                  "Operacija: USE",
                  "OS klaida: 32",
                  "Argumentai:",
                  "    1: \"data.dbf\"",
                  "    2: 2",
                  "",
                  "Stekas: ",
                  "    FRAME_PROC(57)              ([O:RFRAMEWINDOW], \"command\", \"about\")",
                  "    RTSPROCESS(120)             ()",
                  "    MAIN(80)                    (\"9300\")",
                  "",
                  "EXE failas:  C:\\srv\\rtserver.exe",
                  "Versijos:",
                  "  OS: Windows NT Workstation 5.1.2600 Service Pack 2",
                  "  GCC/libstdc++: 12.2.0, 2023.07.07",
                  "  ZELM32: Nov 29 2006, 19:27:49",
                  "  RTCOMM: 1.2",
                  "  DEMO: 0.9",
                  "",
                  "Kompiuteris: HOST",
                  "Vartotojas: jonas",
                  "",
                  "Duomen\xF8 sritys:",
                  "    Einamoji: 1  ",
                  "",
              }));
}

// The headings for the stack and the versions stay even when there is little or nothing to put
// under them, while the file, description, operation, system code and argument lines vanish.
// GenCode 0 has no EG_ name, so nothing stands between the slash and "(0)".
TEST_F(ErrorReport, EmptyFieldsAndUnknownNamesLeaveTheirLinesOut)
{
    RuntimeError error;
    error.SubSystem = "ZELM";
    // Without computer and user their two lines go, but the blank lines around them stay, which
    // gives two blank lines in a row before the last section.
    env.computer.reset();
    env.user.reset();
    env.calls.clear();
    EXPECT_EQ(lines_of(support::describe_error(error, env)),
              (Lines{
                  "2007.03.05 09:07:02",
                  "",
                  "Klaida: ZELM/(0)   0",
                  "",
                  "Stekas: ",
                  "",
                  "EXE failas:  C:\\srv\\rtserver.exe",
                  "Versijos:",
                  "  OS: Windows NT Workstation 5.1.2600 Service Pack 2",
                  "  GCC/libstdc++: 12.2.0, 2023.07.07",
                  "  ZELM32: Nov 29 2006, 19:27:49",
                  "",
                  "",
                  "Duomen\xF8 sritys:",
                  "    Einamoji: 1  ",
                  "",
              }));
}

// Also separates an empty argument list from none at all: an empty array still prints its heading,
// whereas the error in the test above, with Args left unset, prints no heading.
TEST_F(ErrorReport, ArgumentsAreNumberedRightAlignedInFive)
{
    RuntimeError error;
    error.SubSystem = "ZELM";
    error.GenCode = 1;
    error.Args = rt::Array{5, "ab", Value()};
    const Lines lines = lines_of(support::describe_error(error, env));
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[2], "Klaida: ZELM/EG_ARG(1)   0");
    // Without file, description, operation or system code, the arguments start right after the
    // "Klaida" line at index 2, so indexes 3 to 7 hold the heading, three arguments and the blank
    // line.
    EXPECT_EQ((Lines{lines.begin() + 3, lines.begin() + 8}),
              (Lines{"Argumentai:", "    1: 5", "    2: \"ab\"", "    3: NIL", ""}));

    error.Args = rt::Array{};
    const Lines empty = lines_of(support::describe_error(error, env));
    EXPECT_EQ((Lines{empty.begin() + 3, empty.begin() + 6}), (Lines{"Argumentai:", "", "Stekas: "}));
}

// For GenCode 11 the section on work areas, which the other reports end with, must be missing.
// Counting from the end proves that nothing follows the user line but one blank line.
TEST_F(ErrorReport, AMemoryErrorEndsAfterTheComputerAndUserLines)
{
    RuntimeError error;
    error.SubSystem = "ZELM";
    error.GenCode = 11;
    error.Description = "GPF";
    const Lines lines = lines_of(support::describe_error(error, env));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], "Klaida: ZELM/EG_MEM(11)   0");
    EXPECT_EQ((Lines{lines.end() - 3, lines.end()}),
              (Lines{"Kompiuteris: HOST", "Vartotojas: jonas", ""}));
}

TEST_F(ErrorReport, TheTimeStampFollowsTheDateFormat)
{
    // Overrides the format from SetUp; TearDown restores the saved settings, so no other test sees
    // it.
    support::process_settings().date_format = "DD/MM/YYYY";
    // Day and month differ, so swapping them would show: 6 December gives 06/12/2026.
    env.time = {2026, 12, 6, 23, 0, 59};
    EXPECT_EQ(lines_of(support::describe_error(RuntimeError{}, env))[0], "06/12/2026 23:00:59");
}

// Columns count from 0. A short call is padded to 32 characters; a longer one gets a single blank
// so that the arguments never touch the parenthesis.
TEST_F(ErrorReport, CallLinesPutTheArgumentsAtColumn32OrOneBlankFurther)
{
    struct Case {
        std::string name;
        unsigned line;
        std::string expected;
    };
    // With 22 letters the text has 4 + 22 + 5 = 31 characters, and one blank brings the arguments
    // to column 32. With 23 letters it already has 32, so the blank moves them to 33.
    const Case cases[] = {
        // "    " + name + "(" + line + ")" of 31, 32 and 33 characters.
        {std::string(22, 'A'), 123, "    AAAAAAAAAAAAAAAAAAAAAA(123) (1, \"x\"), .T., NIL"},
        {std::string(23, 'A'), 123, "    AAAAAAAAAAAAAAAAAAAAAAA(123) (1, \"x\"), .T., NIL"},
        {std::string(24, 'A'), 123, "    AAAAAAAAAAAAAAAAAAAAAAAA(123) (1, \"x\"), .T., NIL"},
        {"F", 1, "    F(1)                        (1, \"x\"), .T., NIL"},
    };
    for (const Case& c : cases) {
        // The arguments stand inside the parentheses and the locals follow after commas, so true
        // and NIL appear as ".T., NIL" outside them.
        const rt::trace::CallInfo call{c.name, c.line, {1, "x"}, {true, Value()}};
        EXPECT_EQ(support::call_line(call), c.expected) << c.name;
    }
    EXPECT_EQ(support::call_line({"G", 2, {}, {}}), "    G(2)                        ()");
    EXPECT_EQ(support::call_line({"G", 2, {}, {7}}), "    G(2)                        (), 7");
}

// Runs `inner` inside a frame of the given name.
template <class F>
auto in_frame(const char* name, F inner)
{
    // The frame must still be open while `inner` runs, because `inner` is what reads the call
    // stack.
    RT_ROUTINE(name);
    return inner();
}

// Five frames are open when the stack is read. Only the innermost two, GETERRORDESC and the
// handler that called it, are dropped; filtering by name throughout would also lose the outer
// handler.
TEST_F(ErrorReport, TheStackLeavesOutOnlyTheInnermostErrorHandling)
{
    const auto names = [] {
        std::vector<std::string> out;
        for (const auto& call : support::current_report_environment().calls)
            out.push_back(call.name);
        return out;
    };
    // An error raised while an earlier one is handled: the earlier handler stays listed.
    const auto listed = in_frame("OUTER", [&] {
        return in_frame("ZELM32ERRORHANDLER", [&] {
            return in_frame("INNER", [&] {
                return in_frame("ZELM32ERRORHANDLER",
                                [&] { return in_frame("GETERRORDESC", names); });
            });
        });
    });
    EXPECT_EQ(listed, (std::vector<std::string>{"INNER", "ZELM32ERRORHANDLER", "OUTER"}));
}

TEST_F(ErrorReport, LocalsFollowTheArgumentsOfTheirCall)
{
    const Value n = 3;
    // The arguments are recorded when the frame opens, the locals only at RT_LOCALS, once they
    // exist.
    RT_ROUTINE_ARGS("WITH_LOCALS", n);
    const Value total = 10;
    const std::string name = "z";
    RT_LOCALS(total, name);
    const auto calls = support::current_report_environment().calls;
    ASSERT_EQ(calls.size(), 1u);
    // The line number comes from the recorded call, so edits above do not break the test. Four
    // blanks, the name and the parentheses make 17 characters: three digits need 12 blanks to
    // reach column 32, four digits need 11.
    EXPECT_EQ(support::call_line(calls[0]), "    WITH_LOCALS(" + std::to_string(calls[0].line) +
                                                ")" + std::string(calls[0].line < 1000 ? 12 : 11, ' ') +
                                                "(3), 10, \"z\"");
}

// `env` plays no part here, so values that vary by machine are matched by pattern. The date format
// from SetUp still applies, and the first pattern relies on it.
TEST_F(ErrorReport, GetErrorDescReadsTheRealEnvironment)
{
    RuntimeError error;
    error.SubSystem = "ZELM";
    const Lines lines = lines_of(support::GETERRORDESC(error));
    ASSERT_GE(lines.size(), 10u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d)")))
        << lines[0];
    // regex_match must cover the whole line, so a pattern cannot pass on a fragment of a longer
    // one.
    const auto has_line = [&](const std::regex& pattern) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return std::regex_match(l, pattern); });
    };
    // Ties the test to the name of its executable: the path must contain "unit_support".
    EXPECT_TRUE(has_line(std::regex("EXE failas:  .*unit_support.*"))) << "the test program's path";
    EXPECT_TRUE(has_line(std::regex("  OS: .+")));
    // The day has no padding: "Nov 9 2006, 19:27:49" matches, but two blanks before the 9 would
    // not.
    EXPECT_TRUE(has_line(std::regex("  ZELM32: [A-Z][a-z][a-z] [1-9][0-9]? \\d{4}, \\d\\d:\\d\\d:\\d\\d")));
    EXPECT_EQ(lines.back(), "");
}

}  // namespace
