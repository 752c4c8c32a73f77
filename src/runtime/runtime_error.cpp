/*
 * Takes a runtime error from its raise site to the one installed handler and turns the answer into
 * a return value or the end of the program. The installed handler and the held break handler are
 * function-local statics, created on first use. raise_error fills in the origin, runs the handler
 * and then looks for an end request; raise_final builds on it for failures that cannot continue.
 */
#include "rtserver/runtime/runtime_error.h"

#include <memory>

#include "rtserver/runtime/call_trace.h"
#include "rtserver/runtime/program.h"

namespace rt {

namespace {
// Shared, so that a raise keeps the handler it called alive and whole while that handler
// installs another one.
std::shared_ptr<ErrorHandler>& installed()
{
    static std::shared_ptr<ErrorHandler> handler;
    return handler;
}

ErrorHandler& held_break_handler()
{
    static ErrorHandler handler;
    return handler;
}

std::string module_of(const char* path)
{
    std::string name(path ? path : "");
    const auto slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}
}  // namespace

ErrorHandler set_error_handler(ErrorHandler handler)
{
    std::shared_ptr<ErrorHandler> previous = std::move(installed());
    installed() = std::make_shared<ErrorHandler>(std::move(handler));
    if (!previous)
        return {};
    // A handler that is running right now is handed back as a copy; it stays intact.
    return previous.use_count() == 1 ? std::move(*previous) : *previous;
}

const ErrorHandler& error_handler()
{
    static const ErrorHandler none;
    return installed() ? *installed() : none;
}

void set_break_handler(ErrorHandler handler)
{
    held_break_handler() = std::move(handler);
}

ErrorHandler break_handler()
{
    if (held_break_handler())
        return held_break_handler();
    // With no break handler set, the fallback throws the error itself, which is what protect()
    // catches.
    return [](RuntimeError& error) -> Value { throw error; };
}

Value raise_error(RuntimeError error, std::source_location where)
{
    // An error that already names its module keeps its recorded origin when it is raised again.
    if (error.ModuleName.empty()) {
        error.ModuleName = module_of(where.file_name());
        error.ProcLine = where.line();
        if (trace::innermost()) {
            error.ProcName = trace::innermost()->name();
            trace::mark_line(where.line());
        } else {
            error.ProcName = where.function_name();
        }
    }
    Value decision;
    // This copy lifts the use count above 1, which makes set_error_handler copy a running handler
    // instead of moving it away.
    if (const std::shared_ptr<ErrorHandler> handler = installed(); handler && *handler)
        decision = (*handler)(error);
    else
        request_end();
    // Checked after the handler has run, so an end requested inside it overrides its decision.
    if (end_requested())
        throw ProgramEnd{exit_code()};
    return decision;
}

void raise_final(RuntimeError error, std::source_location where)
{
    // The decision is dropped: a handler that returns cannot make the failed operation go on,
    // though one that throws leaves before the next line.
    raise_error(std::move(error), where);
    end_program(1);
}

}  // namespace rt
