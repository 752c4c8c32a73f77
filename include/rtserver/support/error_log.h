#pragma once
/// @file
/// The record of a final error: the error log, the debug-log marker and the error window.
///
/// A final error's record in "klaidos.log" (current directory; windows-1257, CR LF):
/// from the second report of the process on a separator line, then 64 "=", the report
/// (GETERRORDESC, ending with an empty line) and CR LF. "debug.log" gets the line
/// `**** klaidos.log ****` per final error, but only when it exists already.

#include <string>

#include "rtserver/runtime/value.h"

namespace rt::support {

/// The error log's file name, in the current directory.
inline constexpr const char* kErrorLogName = "klaidos.log";
/// The debug log's file name, in the current directory; written only when it exists.
inline constexpr const char* kDebugLogName = "debug.log";
/// The error windows a process shows at most; later reports are only logged.
inline constexpr int kMaxErrorWindows = 3;

/// Appends the report to the error log (and the marker to the debug log), then shows it in
/// the error window unless three have been shown in this process. Returns nil once the
/// window has been closed. When another process holds "klaidos.log" (a sharing violation),
/// opening it is retried for about a second before the report is given up.
Value MSGERROR(const std::string& report);

/// How many error windows this process has opened (at most kMaxErrorWindows).
int error_window_count();

/// For tests (reset_error_handling): as if no window had been opened yet.
void reset_error_window_count();

}  // namespace rt::support
