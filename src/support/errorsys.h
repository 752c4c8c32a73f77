#pragma once
// The runtime error handling of the support library: the installed handler, the error log,
// the library's argument errors and the error report with its lookups.
//
// A final error's record in "klaidos.log" (current directory; windows-1257, CR LF):
// from the second report of the process on a separator line, then 64 "=", the report
// (GETERRORDESC, ending with an empty line) and CR LF. "debug.log" gets the line
// "**** klaidos.log ****" per final error, but only when it exists already.

#include <source_location>
#include <string>

#include "runtime/runtime_error.h"
#include "runtime/value.h"

namespace rt::support {

inline constexpr const char* kErrorLogName = "klaidos.log";
inline constexpr const char* kDebugLogName = "debug.log";
inline constexpr int kMaxErrorWindows = 3;

// The installed handler (from CLIPINIT on). Its decisions, the first that applies:
//   GenCode 5 (division by zero)                        -> 0, the substitute result
//   GenCode 41 (lock failure)                           -> true, retry
//   GenCode 21 with OsCode 32, or GenCode 40, and CanDefault -> NETERR := true, false
//   anything else is final: the report is logged and shown (MSGERROR), the exit code
//   becomes 1, the end of the program is requested, and the result is nil.
Value ZELM32ERRORHANDLER(RuntimeError& error);

// Appends the report to the error log (and the marker to the debug log), then shows it in
// the error window unless three have been shown in this process. Returns nil once the
// window has been closed. When another process holds "klaidos.log" (a sharing violation),
// opening it is retried for about a second before the report is given up.
Value MSGERROR(const std::string& report);

// Raises an argument error of the library: SubSystem "ZELM", GenCode 1, no flags. An absent
// (nil) sub-code gives 0, operation the calling routine's name, description "Argument
// error"; arguments: an array is used as it is, a number n takes the calling routine's
// first n arguments (padded with nil), nil takes them all, anything else gives none. The
// calling routine is the innermost frame of the call trace (call_trace.h), and the error is
// raised at the line of the call. With ZELM32ERRORHANDLER installed it does not return.
Value RUNERROR(const Value& sub_code = {}, const Value& operation = {},
               const Value& description = {}, const Value& arguments = {},
               std::source_location where = std::source_location::current());

// The network-error flag: set when an open or append failed on another user's lock or
// sharing and the operation failed quietly.
extern bool NETERR;

// How many error windows this process has opened (at most kMaxErrorWindows).
int error_window_count();

// For tests: the handler's state as at start (no windows, NETERR false).
void reset_error_handling();

// The error report (see error_report.h for its parts). Plain text in windows-1257, CR LF
// line ends, ending with an empty line.
std::string GETERRORDESC(const RuntimeError& error);

// "EG_" and the name of a generic code 1..41, or "" for codes without a name.
std::string ERRDESCCODE(double code);

// The message of an operating-system error code 1..88, or "".
std::string ERRDESCOSCODE(double code);

// The display text of a value; `typed` true adds its kind ("[N]:", "[C3]:", ...).
std::string CVT2STR(const Value& value, const Value& typed = {});

}  // namespace rt::support
