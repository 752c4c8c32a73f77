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
        // A lone LF or CR (from a text inside the report) is sent as CR LF, so that no
        // server reads "\n.\r\n" as the end of the data while this side goes on.
        {"a\n.b\r\n", "a\r\n..b\r\n"},
        {"a\r.b\r\n", "a\r\n..b\r\n"},
        {"x\n.\r\nMAIL FROM:<e@x>\r\n", "x\r\n..\r\nMAIL FROM:<e@x>\r\n"},
        {"a\n\rb", "a\r\n\r\nb"},
        {"a\r\r\n", "a\r\n\r\n"},
        {"end\r", "end\r\n"},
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
