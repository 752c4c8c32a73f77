/*
 * Opens or creates a file through FOPENEX and lets the error handler decide what follows a
 * failure: another attempt, a quiet -1 or the end of the program.
 */
#include "support/file_open.h"

#include <string_view>

#include "rtserver/runtime/program.h"
#include "rtserver/runtime/runtime_error.h"
#include "rtserver/support/file_utils.h"
#include "support/files.h"

namespace rt::support {

namespace {
constexpr std::string_view kOpeningModes = "cCoOt";
constexpr std::string_view kCreatingModes = "cC";
}  // namespace

// Only the first character of the mode is checked, and it also selects between the create and the
// open error; FOPENEX gets the mode whole.
Value open_file(const Value& name, const Value& mode, const Value& access, std::source_location where)
{
    RuntimeError error;
    error.SubSystem = "BASE";
    error.Operation = "FOPEN";
    error.FileName = name.is_string() ? name.string() : std::string();
    error.Args = Array{name, mode, access};
    if (!name.is_string() || !mode.is_string() || mode.string().empty() ||
        kOpeningModes.find(mode.string().front()) == std::string_view::npos) {
        error.GenCode = gen::ARG;
        error.Description = "Argument error";
        raise_final(std::move(error), where);
    }
    const bool creates = kCreatingModes.find(mode.string().front()) != std::string_view::npos;
    error.GenCode = creates ? gen::CREATE : gen::OPEN;
    error.Description = creates ? "Create error" : "Open error";
    error.CanDefault = true;
    error.CanRetry = true;
    for (;;) {
        const Value handle = FOPENEX(name, mode, access);
        if (files::is_open(handle))
            return handle;
        // Read afresh after each failed attempt, so the handler judges the latest cause.
        error.OsCode = files::last_error();
        // False gives the caller -1 and true repeats the loop, with no limit on attempts here. Any
        // other result, such as nil, ends the program with exit code 1.
        const Value decision = raise_error(error, where);
        if (decision == Value(false))
            return -1;
        if (decision != Value(true))
            end_program(1);
    }
}

}  // namespace rt::support
