#pragma once
/// @file
/// The support library's runtime error handler, installed by the start-up hook (core0.h).

#include "rtserver/runtime/runtime_error.h"
#include "rtserver/runtime/value.h"

namespace rt::support {

/// The installed handler (from CLIPINIT on). Its decisions, the first that applies:
///
///     GenCode 5 (division by zero)                        -> 0, the substitute result
///     GenCode 41 (lock failure)                           -> true, retry
///     GenCode 21 with OsCode 32, or GenCode 40, and CanDefault -> NETERR := true, false
///     anything else is final: the report is logged and shown (MSGERROR), the exit code
///     becomes 1, the end of the program is requested, and the result is nil.
Value ZELM32ERRORHANDLER(RuntimeError& error);

/// The network-error flag: set when an open or append failed on another user's lock or
/// sharing and the operation failed quietly.
extern bool NETERR;

/// For tests: the handler's state as at start (no windows, NETERR false).
void reset_error_handling();

}  // namespace rt::support
