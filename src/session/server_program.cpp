#include "session/server_program.h"

#include "support/core0.h"

namespace rt {

namespace {
FrameSetup& application_setup()
{
    static FrameSetup setup;
    return setup;
}

int server_entry(CommandLine arguments)
{
    return MAIN(arguments, application_setup());
}
}  // namespace

int run_server(int argc, char** argv, FrameSetup setup, std::vector<ExitProcedure> exit)
{
    application_setup() = std::move(setup);
    ProgramDefinition program;
    program.initial_handler = support::ERRORBLOCK();
    program.break_handler = support::BREAKBLOCK();
    program.startup = {support::CLIPINIT, RTSINIT};
    program.entry = server_entry;
    program.exit = {RTSEXIT};
    program.exit.insert(program.exit.end(), exit.begin(), exit.end());
    return run_program(program, argc, argv);
}

}  // namespace rt
