#include "runtime/runtime_error.h"

#include "runtime/call_trace.h"
#include "runtime/program.h"

namespace rt {

namespace {
ErrorHandler& installed()
{
    static ErrorHandler handler;
    return handler;
}
}  // namespace

ErrorHandler set_error_handler(ErrorHandler handler)
{
    ErrorHandler previous = std::move(installed());
    installed() = std::move(handler);
    return previous;
}

const ErrorHandler& error_handler()
{
    return installed();
}

Value raise_error(RuntimeError error, std::source_location where)
{
    error.ModuleName = where.file_name();
    if (const trace::Frame* frame = trace::innermost()) {
        error.ProcName = frame->name();
        error.ProcLine = where.line();
    } else {
        error.ProcName = where.function_name();
        error.ProcLine = where.line();
    }
    Value decision;
    if (const ErrorHandler& handler = installed())
        decision = handler(error);
    else
        request_end();
    if (end_requested())
        throw ProgramEnd{exit_code()};
    return decision;
}

}  // namespace rt
