/*
 * Prepares the library at start-up and supplies two simple error handlers. CLIPINIT creates the
 * shared GOZELM object, lets ZELM32INIT set up the crash filter, window procedures and native
 * state, then fills the process settings and installs ZELM32ERRORHANDLER. ERRORBLOCK and
 * BREAKBLOCK return handlers that do not depend on that state: one prints a short report and
 * requests the end of the program, the other throws the error.
 */
#include "rtserver/support/core0.h"

#include <cstdio>

#include "support/crash_handling.h"
#include "rtserver/support/error_handler.h"
#include "support/libver.h"
#include "rtserver/support/number_text.h"
#include "support/settings.h"
#include "rtserver/support/text_utils.h"
#include "support/window_procedure.h"

namespace rt::support {

std::shared_ptr<ZELMCLASS> GOZELM;

namespace {
NativeState g_native;
}  // namespace

ZELMCLASS::ZELMCLASS() : ErrorSender(error_mailbox()) {}

std::string ZELMCLASS::GetVersion() const
{
    return library_build_stamp();
}

ZELMCLASS& ZELMCLASS::SetLibraryVersion(const std::string& name, const std::string& version)
{
    // An exact name match is overwritten in place, so the list holds one entry per name.
    for (LibraryVersion& entry : aLibraryVersion) {
        if (entry.name == name) {
            entry.version = version;
            return *this;
        }
    }
    aLibraryVersion.push_back({name, version});
    return *this;
}

const NativeState& native_state()
{
    return g_native;
}

void ZELM32INIT()
{
    install_crash_filter();
    prepare_window_procedures();
    // A repeated call keeps the existing heap; only the instance handle is read again.
    if (!g_native.heap)
        g_native.heap = platform::native_layer::create_private_heap(kPrivateHeapInitialSize);
    g_native.instance = platform::native_layer::module_instance();
}

void CLIPINIT(CommandLine)
{
    GOZELM = std::make_shared<ZELMCLASS>();
    ZELM32INIT();
    ProcessSettings& settings = process_settings();
    settings.exact_comparison = true;
    settings.date_format = "YYYY.MM.DD";
    settings.default_directory.clear();
    set_error_handler([](RuntimeError& error) { return ZELM32ERRORHANDLER(error); });
}

std::string minimal_report(const RuntimeError& error)
{
    std::string out = std::string("Error!") + kCrLf;
    const auto line = [&](const char* label, const std::string& text) {
        out += label;
        out += text;
        out += kCrLf;
    };
    line("Operation: ", error.Operation);
    line("Description: ", error.Description);
    line("Source: ", error.ModuleName);
    line("Procedure: ", error.ProcName);
    line("Line: ", number_text(error.ProcLine));
    return out;
}

Value MINIMALERRORHANDLER(RuntimeError& error)
{
    const std::string report = minimal_report(error);
    std::fwrite(report.data(), 1, report.size(), stdout);
    // The flush must come before the end request, which may leave this function by unwinding.
    std::fflush(stdout);
    request_end();
    return {};
}

ErrorHandler ERRORBLOCK()
{
    return [](RuntimeError& error) { return MINIMALERRORHANDLER(error); };
}

ErrorHandler BREAKBLOCK()
{
    // The return type is spelled out because a body that only throws would be deduced as void. The
    // throw copies the error, so the catcher does not depend on the handler's reference.
    return [](RuntimeError& error) -> Value { throw error; };
}

}  // namespace rt::support
