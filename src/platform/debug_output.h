#pragma once
// Text for an attached debugger (OutputDebugString on Windows; nothing elsewhere).

#include <string_view>

namespace platform {

void debug_output(std::string_view text);

}  // namespace platform
