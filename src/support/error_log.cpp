// MSGERROR: the error log, the debug-log marker and the error window's limit.

#include "rtserver/support/error_log.h"

#include <chrono>
#include <string>
#include <thread>

#include "rtserver/platform/win32_codes.h"
#include "rtserver/runtime/call_trace.h"
#include "support/error_window.h"
#include "rtserver/support/file_utils.h"
#include "support/files.h"
#include "rtserver/support/text_utils.h"

namespace rt::support {

namespace {

constexpr std::size_t kRuleWidth = 64;
// "KLAIDA KLAIDŲ APDIRBIME" (an error while handling errors), in windows-1257.
constexpr const char* kNestedTitle = " KLAIDA KLAID\xD8 APDIRBIME ";
constexpr const char* kDebugMarker = "**** klaidos.log ****\r\n";

// Another server process that fails at the same moment holds the log for a few
// milliseconds; a hundred attempts over about a second let both keep their reports. Short
// pauses matter when many processes take turns: with long ones a writer could lose every
// turn to the others.
constexpr int kLogOpenAttempts = 100;
constexpr auto kLogOpenPause = std::chrono::milliseconds(10);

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

int error_window_count()
{
    return g_window_count;
}

void reset_error_window_count()
{
    g_window_count = 0;
}

}  // namespace rt::support
