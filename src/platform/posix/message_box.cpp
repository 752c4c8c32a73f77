#include "platform/message_box.h"

#include <cstdio>
#include <string>

#include "rtserver/platform/win32_codes.h"

namespace platform {

namespace {
// The id of the button that a Windows message box of this style has as its default.
int default_button(unsigned style)
{
    using namespace win32;
    // Indexed by the button set (kMbOk ... kMbCancelTryContinue), then the default button.
    static constexpr int buttons[][3] = {
        {kIdOk, kIdOk, kIdOk},                     // kMbOk
        {kIdOk, kIdCancel, kIdCancel},             // kMbOkCancel
        {kIdAbort, kIdRetry, kIdIgnore},           // kMbAbortRetryIgnore
        {kIdYes, kIdNo, kIdCancel},                // kMbYesNoCancel
        {kIdYes, kIdNo, kIdNo},                    // kMbYesNo
        {kIdRetry, kIdCancel, kIdCancel},          // kMbRetryCancel
        {kIdCancel, kIdTryAgain, kIdContinue},     // kMbCancelTryContinue
    };
    const unsigned set = style & kMbButtonSetMask;
    const unsigned index = (style & kMbDefaultButtonMask) >> kMbDefaultButtonShift;
    if (set > kMbCancelTryContinue || index > 2)
        return kIdOk;
    return buttons[set][index];
}
}  // namespace

int message_box(std::string_view text, std::string_view caption, unsigned style)
{
    std::string line(caption);
    line += ": ";
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return default_button(style);
}

}  // namespace platform
