/*
 * Shows a message box without an owner window and returns the id of the chosen button, or 0 on
 * failure.
 */
#include "platform/message_box.h"

#include <string>

#include <windows.h>

namespace platform {

int message_box(std::string_view text, std::string_view caption, unsigned style)
{
    const std::string t(text), c(caption);
    return MessageBoxA(nullptr, t.c_str(), c.c_str(), style);
}

}  // namespace platform
