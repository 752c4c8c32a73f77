// The text of the connection-failure box: the last socket error as a 10-character field,
// then the five innermost routines above the box, each with its current line.

#include <gtest/gtest.h>

#include "platform/message_box.h"
#include "rtserver/runtime/call_trace.h"
#include "transport/connection_failure.h"
#include "transport/socket_binding.h"

namespace {

TEST(SocketError, NamesTheFiveRoutinesAboveItWithTheirLines)
{
    ::testing::internal::CaptureStderr();
    platform::message_box("probe", "Box probe", 0);
    if (::testing::internal::GetCapturedStderr().find("Box probe: probe") == std::string::npos)
        GTEST_SKIP() << "message boxes are real windows on this platform";

    rt::trace::CallFrame outer("OUTER", 7);
    rt::trace::CallFrame middle("RObject:Show", 123456);
    rt::trace::CallFrame inner("RSEND", 42);
    ::testing::internal::CaptureStderr();
    rt::SOCKET_ERROR();
    const std::string text = ::testing::internal::GetCapturedStderr();

    char code[16];
    std::snprintf(code, sizeof code, "%10d", static_cast<int>(rt::WSAGETLASTERROR().number()));
    const std::string expected = std::string("Remote terminal: Connection failure: ") + code +
                                 "\r\n"
                                 "RSEND        42\r\n"
                                 "RObject:Show    123456\r\n"
                                 "OUTER         7\r\n"
                                 "         0\r\n"
                                 "         0\r\n"
                                 "\n";
    EXPECT_EQ(text, expected);
}

}  // namespace
