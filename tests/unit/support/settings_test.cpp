// The process settings: the date format and text comparison.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/settings.h"

namespace {

namespace support = rt::support;

TEST(DateText, FillsTheFieldsOfTheFormat)
{
    const rt::Date date{2007, 3, 5};
    EXPECT_EQ(support::date_text(date, "YYYY.MM.DD"), "2007.03.05");
    EXPECT_EQ(support::date_text(date, "MM/DD/YY"), "03/05/07");
    EXPECT_EQ(support::date_text(rt::Date{812, 11, 30}, "YYYY.MM.DD"), "0812.11.30");
    EXPECT_EQ(support::date_text(rt::Date{}, "YYYY.MM.DD"), "    .  .  ");
}

TEST(TextComparison, ExactComparesWholesAndOnlyTrailingBlanksAreIgnored)
{
    support::ProcessSettings& settings = support::process_settings();
    const support::ProcessSettings saved = settings;
    struct Case {
        const char* left;
        const char* right;
        bool exact;
        bool loose;
    };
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

TEST(SmtpTimeout, IsAWholeNumberOfSecondsOrTheDefault)
{
    struct Case {
        const char* text;
        int seconds;
    };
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
    assignment = std::string(support::kSmtpTimeoutVariable) + "=";
    putenv(assignment.data());
}

}  // namespace
