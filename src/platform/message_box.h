#pragma once
// A local message box with no owner window. Styles and results use the Windows numbering
// (48 exclamation, 64 information, 36 Yes/No with question icon; 1 OK, 6 Yes, 7 No).
//
// The console stand-in writes "caption: text" to standard error and returns the id of the
// box's default button.

#include <string_view>

namespace platform {

int message_box(std::string_view text, std::string_view caption, unsigned style);

}  // namespace platform
