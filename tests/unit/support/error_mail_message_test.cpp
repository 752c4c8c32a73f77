// The mail of an error report: its header lines and the dot-stuffed report.

#include "support/error_mail_message.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using rt::support::dot_stuffed;
using rt::support::error_mail_message;

TEST(DotStuffing, DoublesTheFullStopThatBeginsALine)
{
    struct Case {
        std::string text;
        std::string stuffed;
    };
    const Case cases[] = {
        {"", ""},
        {"no stop\r\n", "no stop\r\n"},
        {".first\r\n", "..first\r\n"},
        {"a\r\n.\r\nb\r\n", "a\r\n..\r\nb\r\n"},
        {"a\r\n..two\r\n", "a\r\n...two\r\n"},
        {"a\r\n.\r\n.\r\n", "a\r\n..\r\n..\r\n"},
        {"a.b\r\n", "a.b\r\n"},
        {"end\r\n.", "end\r\n.."},
        // Only CR LF ends a line of the report.
        {"a\n.b\r\n", "a\n.b\r\n"},
        {"a\r.b\r\n", "a\r.b\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dot_stuffed(c.text), c.stuffed) << c.text;
}

TEST(ErrorMailMessage, IsTheHeaderTheStuffedReportAndTheEndOfData)
{
    const std::string report = "2007.03.05 09:07:02\r\n\r\nKlaida: \xf0\xe8\xf8\r\n.hidden\r\n\r\n";
    EXPECT_EQ(error_mail_message("from@x", "to@y", report),
              "From: Klaidos <from@x>\r\n"
              "To: Klaidos <to@y>\r\n"
              "Subject: KLAIDOS\r\n"
              "Content-Type: text/plain; charset=windows-1257\r\n"
              "\r\n"
              "2007.03.05 09:07:02\r\n\r\nKlaida: \xf0\xe8\xf8\r\n..hidden\r\n\r\n"
              "\r\n"
              ".\r\n");
}

}  // namespace
