#include "transport/connection_failure.h"

#include <cstdio>
#include <string>

#include "platform/message_box.h"
#include "rtserver/platform/win32_codes.h"
#include "rtserver/runtime/call_trace.h"
#include "transport/socket_binding.h"

namespace rt {

namespace {
constexpr int kCallChainLines = 5;
constexpr int kFieldWidth = 10;

std::string right_aligned(long long n)
{
    char text[32];
    // The width is a minimum: 10054 gets five leading spaces, and longer numbers are not cut.
    std::snprintf(text, sizeof text, "%*lld", kFieldWidth, n);
    return text;
}
}  // namespace

void SOCKET_ERROR()
{
    RT_ROUTINE("SOCKET_ERROR");
    const auto calls = trace::snapshot(1);  // the routines above this one
    std::string text = "Connection failure: ";
    text += right_aligned(static_cast<long long>(WSAGETLASTERROR().number()));
    text += "\r\n";
    for (int i = 0; i < kCallChainLines; ++i) {
        // With fewer active routines the remaining lines show an empty name and 0.
        const bool known = static_cast<std::size_t>(i) < calls.size();
        text += known ? calls[static_cast<std::size_t>(i)].name : std::string();
        text += right_aligned(known ? calls[static_cast<std::size_t>(i)].line : 0);
        text += "\r\n";
    }
    platform::message_box(text, "Remote terminal", win32::kMbIconExclamation);
}

}  // namespace rt
