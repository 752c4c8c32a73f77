#include "rtserver/runtime/program.h"

#include <exception>

#include "runtime/diagnostics.h"
#include "runtime/exception_error.h"

namespace rt {

namespace {
bool g_end_requested = false;
int g_exit_code = 0;

// Hands an exception that escaped a part of the program to the installed handler as a
// final error. Should the handling itself throw, the program ends with exit code 1.
void raise_escaped(const std::exception_ptr& escaped, const char* part)
{
    try {
        RuntimeError error;
        try {
            std::rethrow_exception(escaped);
        } catch (...) {
            error = error_from_current_exception(part);
        }
        raise_final(std::move(error));
    } catch (const ProgramEnd& end) {
        set_exit_code(end.exit_code);
    } catch (...) {
        note("program", std::string("the error handler failed on an exception that escaped the ") +
                            part + "; the program ends");
        set_exit_code(1);
        request_end();
    }
}

// Runs one part of the program. Returns false when the program has ended in it.
template <class Part>
bool run_part(const char* name, Part&& part)
{
    std::exception_ptr escaped;
    try {
        part();
        return true;
    } catch (const ProgramEnd& end) {
        set_exit_code(end.exit_code);
        return false;
    } catch (...) {
        escaped = std::current_exception();
    }
    raise_escaped(escaped, name);
    return false;
}
}  // namespace

void request_end()
{
    g_end_requested = true;
}

bool end_requested()
{
    return g_end_requested;
}

void end_program(int code)
{
    set_exit_code(code);
    request_end();
    throw ProgramEnd{code};
}

void set_exit_code(int code)
{
    g_exit_code = code;
}

int exit_code()
{
    return g_exit_code;
}

void reset_program_state()
{
    g_end_requested = false;
    g_exit_code = 0;
}

int run_program(const ProgramDefinition& program, int argc, char** argv)
{
    set_error_handler(program.initial_handler);
    set_break_handler(program.break_handler);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    bool running = true;
    for (StartupProcedure start : program.startup) {
        if (running)
            running = run_part("start-up procedure", [&] { start(args); });
    }
    if (running && program.entry)
        run_part("program entry", [&] { set_exit_code(program.entry(args)); });
    // An error raised by an exit procedure ends that procedure; the others still run.
    for (ExitProcedure finish : program.exit)
        run_part("exit procedure", finish);
    return exit_code();
}

}  // namespace rt
