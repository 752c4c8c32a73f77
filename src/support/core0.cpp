#include "support/core0.h"

// FIXME: placeholder until the runtime-support library lands.

namespace rt::support {

ErrorHandler ERRORBLOCK()
{
    return [](RuntimeError&) -> Value {
        set_exit_code(1);
        request_end();
        return {};
    };
}

void CLIPINIT(CommandLine) {}

}  // namespace rt::support
