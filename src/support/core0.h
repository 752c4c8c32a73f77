#pragma once
// The library's start-up hook and its fallback error handlers.

#include "runtime/program.h"
#include "runtime/runtime_error.h"

namespace rt::support {

// The handler in force before the start-up hook installs the real one.
ErrorHandler ERRORBLOCK();

// The start-up hook: runs before every other start-up procedure.
void CLIPINIT(CommandLine arguments);

}  // namespace rt::support
