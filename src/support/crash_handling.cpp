/*
 * Links the platform's crash filter to the runtime's error handler through a set of hooks. The
 * faulting thread's innermost call frame is passed through the filter as an untyped pointer and
 * comes back to report together with the formatted text. report_crash then builds a RuntimeError
 * from both and calls the installed handler.
 */
#include "support/crash_handling.h"

#include "platform/crash_filter.h"
#include "runtime/diagnostics.h"
#include "rtserver/runtime/program.h"
#include "support/crash_report.h"

namespace rt::support {

namespace {

const void* faulting_thread_calls()
{
    return trace::innermost();
}

std::size_t format(const platform::crash::CrashState& state,
                   const platform::crash::MemoryAccess& memory, std::span<char> buffer)
{
    return write_crash_report(state, memory, buffer);
}

void report(const char* text, std::size_t length, const void* thread_context)
{
    // The cast is valid because faulting_thread_calls, installed beside this hook, returns exactly
    // this pointer type.
    report_crash(text, length, static_cast<const trace::CallFrame*>(thread_context));
}

}  // namespace

void install_crash_filter()
{
    platform::crash::CrashHooks hooks;
    hooks.thread_context = faulting_thread_calls;
    hooks.format = format;
    hooks.report = report;
    hooks.fallback_log = kCrashFallbackLog;
    platform::crash::install(hooks);
}

RuntimeError crash_error(std::string report, const trace::CallFrame* innermost)
{
    RuntimeError error;
    error.Severity = 2;
    error.SubSystem = "ZELM";
    error.GenCode = gen::MEM;
    error.SubCode = 0;
    error.Description = std::move(report);
    // A fault outside any traced routine has no frame; operation, procedure and line then keep
    // their defaults.
    if (innermost) {
        error.Operation = innermost->name();
        error.ProcName = innermost->name();
        error.ProcLine = innermost->line();
    }
    error.OsCode = 0;
    return error;
}

void report_crash(const char* text, std::size_t length, const trace::CallFrame* innermost)
{
    if (end_requested())
        return;
    // Must stay alive until the handler returns, since the handler may read the call chain for its
    // report.
    const trace::ChainAdoption calls(innermost);
    try {
        RuntimeError error = crash_error(std::string(text, length), innermost);
        // NOTE: called directly, not through raise_error: the handler's end request must
        // not unwind (ProgramEnd) across the crash filter; the fault ends the process.
        if (const ErrorHandler& handler = error_handler())
            handler(error);
    } catch (...) {
        // Also reached when building the error fails, for example for lack of memory; no exception
        // may pass into the crash filter.
        note("crash filter", "the error handler failed on a crash report");
    }
}

}  // namespace rt::support
