#pragma once
// A local message box with no owner window. Styles and results use the Windows numbering,
// named in platform/win32_codes.h (win32::kMbIconExclamation 48, kMbYesNoQuestion 36;
// kIdOk 1, kIdYes 6, kIdNo 7 ...).
//
// The console stand-in writes "caption: text" to standard error and returns the id of the
// box's default button.

#include <string_view>

#include "rtserver/platform/win32_codes.h"

namespace platform {

int message_box(std::string_view text, std::string_view caption, unsigned style);

}  // namespace platform
