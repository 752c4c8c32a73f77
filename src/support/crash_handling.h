#pragma once
// The road of a processor fault: the crash filter (platform/crash_filter.h) formats the
// crash report (crash_report.h) and hands it to the installed runtime error handler as a
// final error with generic code 11. The process then ends by the fault itself (the
// exception code on Windows, the signal on POSIX); the exit procedures do not run.

#include <cstddef>
#include <string>

#include "rtserver/runtime/call_trace.h"
#include "rtserver/runtime/runtime_error.h"

namespace rt::support {

// The log that keeps the bare crash report when the error road itself fails on POSIX.
inline constexpr const char* kCrashFallbackLog = "klaidos.log";

// Installs the crash filter; ZELM32INIT does this first.
void install_crash_filter();

// The error that carries a crash report: SubSystem "ZELM", GenCode 11 (EG_MEM), the report
// as its description, and the innermost routine of the faulting thread (its call chain
// starting at `innermost`) as its operation and procedure.
RuntimeError crash_error(std::string report, const trace::CallFrame* innermost);

// Hands the report to the installed handler, as the faulting thread would: its call chain
// is this thread's for the time of the report. Nothing happens when the end of the program
// was requested before the fault.
void report_crash(const char* text, std::size_t length, const trace::CallFrame* innermost);

}  // namespace rt::support
