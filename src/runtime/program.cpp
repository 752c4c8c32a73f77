#include "runtime/program.h"

namespace rt {

namespace {
bool g_end_requested = false;
int g_exit_code = 0;
}  // namespace

void request_end()
{
    g_end_requested = true;
}

bool end_requested()
{
    return g_end_requested;
}

void set_exit_code(int code)
{
    g_exit_code = code;
}

int exit_code()
{
    return g_exit_code;
}

int run_program(const ProgramDefinition& program, int argc, char** argv)
{
    set_error_handler(program.initial_handler);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    try {
        for (StartupProcedure start : program.startup)
            start(args);
        if (program.entry)
            set_exit_code(program.entry(args));
    } catch (const ProgramEnd& end) {
        set_exit_code(end.exit_code);
    }
    // An error raised by an exit procedure ends that procedure; the others still run.
    for (ExitProcedure finish : program.exit) {
        try {
            finish();
        } catch (const ProgramEnd&) {
        }
    }
    return exit_code();
}

}  // namespace rt
