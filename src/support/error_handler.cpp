// ZELM32ERRORHANDLER: the decisions of the installed handler.

#include "rtserver/support/error_handler.h"

#include <string>

#include "rtserver/platform/win32_codes.h"
#include "rtserver/runtime/call_trace.h"
#include "rtserver/runtime/program.h"
#include "rtserver/support/error_log.h"
#include "rtserver/support/error_report.h"

namespace rt::support {

// Set by ZELM32ERRORHANDLER when it answers a sharing or append-lock failure with false; it stays
// set until reset_error_handling or other code clears it.
bool NETERR = false;

Value ZELM32ERRORHANDLER(RuntimeError& error)
{
    RT_ROUTINE("ZELM32ERRORHANDLER");
    if (error.GenCode == gen::ZERODIV)
        return 0;
    if (error.GenCode == gen::LOCK)
        return true;
    const bool shared_open =
        error.GenCode == gen::OPEN && error.OsCode == win32::kErrorSharingViolation;
    // Without CanDefault even these failures go on to the report and end the program.
    if ((shared_open || error.GenCode == gen::APPENDLOCK) && error.CanDefault) {
        NETERR = true;
        return false;
    }
    RT_LINE();
    const std::string report = GETERRORDESC(error);
    RT_LINE();
    MSGERROR(report);
    // The exit code is set first because request_end may unwind out of this function.
    set_exit_code(1);
    request_end();
    return {};
}

void reset_error_handling()
{
    reset_error_window_count();
    NETERR = false;
}

}  // namespace rt::support
