#include "platform/debug_output.h"

namespace platform {

void debug_output(std::string_view)
{
    // No debugger channel on this platform; callers also write to standard error.
}

}  // namespace platform
