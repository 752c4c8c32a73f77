// RUNERROR: an argument error raised on behalf of the calling routine.

#include "rtserver/support/argument_error.h"

#include <algorithm>

#include "rtserver/runtime/call_trace.h"
#include "rtserver/runtime/runtime_error.h"

namespace rt::support {

namespace {
// A count argument beyond this is taken as this many (nil padding only).
constexpr double kMaxArgumentCount = 256;
}  // namespace

Value RUNERROR(const Value& sub_code, const Value& operation, const Value& description,
               const Value& arguments, std::source_location where)
{
    // This function opens no call frame of its own, so the innermost frame is that of the routine
    // that calls it. It is null when no routine is being traced, hence the fallbacks below.
    const trace::CallFrame* caller = trace::innermost();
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
    // An array is taken as the argument list itself, nil stands for all the caller's arguments,
    // and a number for a count of them. With another type Args is left untouched.
    if (arguments.is_array()) {
        error.Args = arguments.array();
    } else if (arguments.is_number() || arguments.is_nil()) {
        Array given = caller ? caller->arguments() : Array{};
        if (arguments.is_number()) {
            const double n = arguments.number();
            // With three caller arguments, 2 keeps the first two, 5 adds two nils and 2.7 counts
            // as 2. Zero, a negative number or NaN gives an empty list.
            given.resize(n > 0 ? static_cast<std::size_t>(std::min(n, kMaxArgumentCount)) : 0);
        }
        error.Args = std::move(given);
    }
    raise_error(std::move(error), where);
    return {};
}

}  // namespace rt::support
