// The process settings: the date format, text comparison and the user's mail settings.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/settings.h"

namespace {

namespace support = rt::support;

TEST(DateText, FillsTheFieldsOfTheFormat)
{
    // YY takes the last two digits of the year, and a short year is filled up with zeros, 812 to
    // "0812". An empty date keeps the separators and leaves blanks as wide as each field.
    const rt::Date date{2007, 3, 5};
    EXPECT_EQ(support::date_text(date, "YYYY.MM.DD"), "2007.03.05");
    EXPECT_EQ(support::date_text(date, "MM/DD/YY"), "03/05/07");
    EXPECT_EQ(support::date_text(rt::Date{812, 11, 30}, "YYYY.MM.DD"), "0812.11.30");
    EXPECT_EQ(support::date_text(rt::Date{}, "YYYY.MM.DD"), "    .  .  ");
}

TEST(TextComparison, ExactComparesWholesAndOnlyTrailingBlanksAreIgnored)
{
    support::ProcessSettings& settings = support::process_settings();
    // The reference leads to the settings of the whole process, so a copy is kept and put back at
    // the end. The checks in between are EXPECTs, which don't leave the test early, so the
    // restoring line is reached.
    const support::ProcessSettings saved = settings;
    struct Case {
        const char* left;
        const char* right;
        bool exact;
        bool loose;
    };
    // In the loose comparison the left text has to begin with the right one: "abc" equals "ab" and
    // even "", but "ab" doesn't equal "abc". Blanks at the end of the right text count there, so
    // "abc" against "abc  " is equal in the exact comparison and unequal in the loose one.
    const Case cases[] = {
        {"abc", "abc", true, true},       {"abc", "ab", false, true},
        {"ab", "abc", false, false},      {"abc  ", "abc", true, true},
        {"abc", "abc  ", true, false},    {"abc", "", false, true},
        {"", "", true, true},             {" abc", "abc", false, false},
    };
    for (const Case& c : cases) {
        settings.exact_comparison = true;
        EXPECT_EQ(support::texts_equal(c.left, c.right), c.exact) << c.left << "|" << c.right;
        settings.exact_comparison = false;
        EXPECT_EQ(support::texts_equal(c.left, c.right), c.loose) << c.left << "|" << c.right;
    }
    settings = saved;
}

// putenv keeps the text it is given: one static text per variable.
void set_variable(std::string& storage, const char* name, const std::string& value)
{
    // This may overwrite or move the characters the environment still points to, so putenv has to
    // follow at once.
    storage = std::string(name) + "=" + value;
    putenv(storage.data());
}

// Each bad mailbox would end "MAIL FROM:<...>" or "RCPT TO:<...>" early, start a command or
// a header of its own, or close the address's brackets.
TEST(MailboxSetting, RefusesControlCharactersAndAngleBrackets)
{
    // Tab and DEL (0x7F) are refused as well as line breaks, and a single bracket is enough,
    // whichever way it points.
    const char* const bad[] = {
        "a@b.test>\r\nRCPT TO:<evil@c.test",
        "a@b.test\nRCPT TO:<evil@c.test",
        "a@b.test\r",
        "a@b.test\r\nBcc: evil@c.test",
        "a@b\t.test",
        "a@b.test\x7f",
        "a@b.test>",
        "<a@b.test",
        "\x01",
    };
    // mailbox_problem returns the reason for a refusal, and an empty text means the mailbox is
    // accepted.
    for (const char* text : bad)
        EXPECT_NE(support::mailbox_problem(text), "") << text;
    const std::string with_nul("a@b.test\0\r\nRSET", 15);
    EXPECT_NE(support::mailbox_problem(with_nul), "");

    // The last one holds bytes above 0x7F. Where char is signed these are negative, so a check for
    // control characters has to compare them as unsigned.
    const char* const good[] = {"klaidos@localhost", "Errors.Team+x@example.com",
                                "\"quoted name\"@example.com", "a@[127.0.0.1]",
                                "klaidos@\xe0\xe8\xe6.lt"};
    for (const char* text : good)
        EXPECT_EQ(support::mailbox_problem(text), "") << text;
}

TEST(MailboxSetting, ARefusedMailboxFallsBackToTheDefaultWithANote)
{
    static std::string assignment;
    set_variable(assignment, support::kErrorMailboxVariable, "a@b.test\r\nRCPT TO:<evil@c.test");
    ::testing::internal::CaptureStderr();
    const std::string mailbox = support::error_mailbox();
    const std::string notes = ::testing::internal::GetCapturedStderr();
    // The variable is cleared before the checks, and an empty value counts as unset.
    set_variable(assignment, support::kErrorMailboxVariable, "");

    EXPECT_EQ(mailbox, support::kDefaultErrorMailbox);
    // The control characters appear as \x0D and \x0A, which keeps the note on one line. The value
    // also holds a "<", but the control character is the reason given.
    EXPECT_EQ(notes, "settings: error mailbox ZELM32_ERROR_MAILBOX=\"a@b.test\\x0D\\x0ARCPT "
                     "TO:<evil@c.test\" refused: a mailbox holds no control character; the "
                     "default \"klaidos@localhost\" is used\n");
    EXPECT_EQ(support::error_mailbox(), support::kDefaultErrorMailbox) << "unset";
}

TEST(SmtpTimeout, IsAWholeNumberOfSecondsOrTheDefault)
{
    struct Case {
        const char* text;
        int seconds;
    };
    // The accepted range ends at 86400, one day; 86401 falls back to the default and is not cut to
    // the limit. The whole text must be a number, so a unit, a fraction or a leading blank is
    // refused, as is 99999999999, which is too large for a 32-bit int.
    const Case cases[] = {
        {"", support::kDefaultSmtpTimeoutSeconds},  {"5", 5},
        {"86400", 86400},                           {"86401", support::kDefaultSmtpTimeoutSeconds},
        {"0", support::kDefaultSmtpTimeoutSeconds}, {"-5", support::kDefaultSmtpTimeoutSeconds},
        {"5s", support::kDefaultSmtpTimeoutSeconds}, {" 5", support::kDefaultSmtpTimeoutSeconds},
        {"1.5", support::kDefaultSmtpTimeoutSeconds}, {"99999999999", support::kDefaultSmtpTimeoutSeconds},
    };
    static std::string assignment;  // putenv keeps the pointer
    for (const Case& c : cases) {
        assignment = std::string(support::kSmtpTimeoutVariable) + "=" + c.text;
        putenv(assignment.data());
        EXPECT_EQ(support::smtp_timeout_seconds(), c.seconds) << c.text;
    }
    // Left set, the last row's value would be seen by any later test in the same process.
    assignment = std::string(support::kSmtpTimeoutVariable) + "=";
    putenv(assignment.data());
}

TEST(TerminalTimeout, IsAWholeNumberOfSecondsFrom0OrTheDefault)
{
    static std::string assignment;
    // The note comes first: notes of a kind are bounded per second (diagnostics.h).
    set_variable(assignment, support::kTerminalTimeoutVariable, "2m");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(support::terminal_timeout_seconds(), support::kDefaultTerminalTimeoutSeconds);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "settings: terminal time-out RTSERVER_TERMINAL_TIMEOUT=\"2m\" refused: not a whole "
              "number of seconds from 0 to 86400; the default \"120\" is used\n");

    const int fallback = support::kDefaultTerminalTimeoutSeconds;
    const struct {
        const char* text;
        int seconds;
    } cases[] = {
        {"", fallback},   {"3", 3},           {"0", 0},           {"86400", 86400},
        {"86401", fallback}, {"-1", fallback}, {" 3", fallback},  {"1.5", fallback},
        {"99999999999", fallback},
    };
    for (const auto& c : cases) {
        set_variable(assignment, support::kTerminalTimeoutVariable, c.text);
        EXPECT_EQ(support::terminal_timeout_seconds(), c.seconds) << c.text;
    }
    set_variable(assignment, support::kTerminalTimeoutVariable, "");
}

}  // namespace
