// ZELM32ERRORHANDLER, MSGERROR, RUNERROR and the error log.

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "runtime/call_trace.h"
#include "runtime/program.h"
#include "support/error_window.h"
#include "support/errorsys.h"
#include "support/files.h"
#include "support/miscprg.h"

namespace rt::support {

bool NETERR = false;

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr std::size_t kRuleWidth = 64;
// "KLAIDA KLAIDŲ APDIRBIME" (an error while handling errors), in windows-1257.
constexpr const char* kNestedTitle = " KLAIDA KLAID\xD8 APDIRBIME ";
constexpr const char* kDebugMarker = "**** klaidos.log ****\r\n";

// Another server process that fails at the same moment holds the log for a few
// milliseconds; ten attempts over 0.9 s let both keep their reports.
constexpr int kLogOpenAttempts = 10;
constexpr auto kLogOpenPause = std::chrono::milliseconds(100);

// A count argument of RUNERROR beyond this is taken as this many (nil padding only).
constexpr double kMaxArgumentCount = 256;

int g_window_count = 0;

std::string separator_line()
{
    std::string line(19, '=');
    line += kNestedTitle;
    line.append(kRuleWidth - line.size(), '=');
    return line + kCrLf;
}

// Opens a log for appending ("O" creates it, "o" only opens it), retrying while another
// process holds it without sharing; -1 when it cannot be opened.
Value open_log(const char* name, const char* mode)
{
    for (int attempt = 1;; ++attempt) {
        const Value handle = FOPENEX(name, mode, "rw,r");
        if (files::is_open(handle) || attempt == kLogOpenAttempts ||
            files::last_error() != win32::kErrorSharingViolation)
            return handle;
        std::this_thread::sleep_for(kLogOpenPause);
    }
}

// NOTE: a failed write has nowhere to be reported: the log is the report's last resort.
void append(const char* name, const char* mode, const std::string& text)
{
    const Value log = open_log(name, mode);
    if (!files::is_open(log))
        return;
    if (files::seek_end(log))
        (void)files::write(log, text);
    files::close(log);
}

}  // namespace

Value ZELM32ERRORHANDLER(RuntimeError& error)
{
    RT_ROUTINE("ZELM32ERRORHANDLER");
    if (error.GenCode == gen::ZERODIV)
        return 0;
    if (error.GenCode == gen::LOCK)
        return true;
    const bool shared_open =
        error.GenCode == gen::OPEN && error.OsCode == win32::kErrorSharingViolation;
    if ((shared_open || error.GenCode == gen::APPENDLOCK) && error.CanDefault) {
        NETERR = true;
        return false;
    }
    RT_LINE();
    const std::string report = GETERRORDESC(error);
    RT_LINE();
    MSGERROR(report);
    set_exit_code(1);
    request_end();
    return {};
}

Value MSGERROR(const std::string& report)
{
    RT_ROUTINE("MSGERROR");
    std::string record;
    if (g_window_count > 0)
        record += separator_line();
    record.append(kRuleWidth, '=');
    record += kCrLf;
    record += report;
    record += kCrLf;
    append(kErrorLogName, "O", record);
    RT_LINE();
    append(kDebugLogName, "o", kDebugMarker);
    if (g_window_count >= kMaxErrorWindows)
        return {};
    ++g_window_count;
    RT_LINE();
    show_error_window(report);
    return {};
}

Value RUNERROR(const Value& sub_code, const Value& operation, const Value& description,
               const Value& arguments, std::source_location where)
{
    const trace::Frame* caller = trace::innermost();
    RuntimeError error;
    error.Severity = 2;
    error.SubSystem = "ZELM";
    error.GenCode = gen::ARG;
    error.SubCode = sub_code.is_number() ? sub_code.number() : 0;
    if (operation.is_string())
        error.Operation = operation.string();
    else
        error.Operation = caller ? caller->name() : where.function_name();
    error.Description = description.is_string() ? description.string() : "Argument error";
    if (arguments.is_array()) {
        error.Args = arguments.array();
    } else if (arguments.is_number() || arguments.is_nil()) {
        Array given = caller ? caller->arguments() : Array{};
        if (arguments.is_number()) {
            const double n = arguments.number();
            given.resize(n > 0 ? static_cast<std::size_t>(std::min(n, kMaxArgumentCount)) : 0);
        }
        error.Args = std::move(given);
    }
    raise_error(std::move(error), where);
    return {};
}

int error_window_count()
{
    return g_window_count;
}

void reset_error_handling()
{
    g_window_count = 0;
    NETERR = false;
}

}  // namespace rt::support
