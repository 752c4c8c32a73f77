/*
 * Copies the text first, because OutputDebugStringA needs a terminating zero.
 */
#include "platform/debug_output.h"

#include <string>

#include <windows.h>

namespace platform {

void debug_output(std::string_view text)
{
    const std::string t(text);
    OutputDebugStringA(t.c_str());
}

}  // namespace platform
