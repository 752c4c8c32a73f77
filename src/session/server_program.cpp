#include "rtserver/session/server_program.h"

#include "rtserver/support/core0.h"
#include "support/settings.h"
#include "transport/connection.h"

namespace rt {

int run_server(int argc, char** argv, FrameSetup setup, std::vector<ExitProcedure> exit)
{
    set_listen_address(support::listen_address());
    ProgramDefinition program;
    program.initial_handler = support::ERRORBLOCK();
    program.break_handler = support::BREAKBLOCK();
    program.startup = {support::CLIPINIT, RTSINIT};
    program.entry = [setup = std::move(setup)](CommandLine arguments) {
        return MAIN(arguments, setup);
    };
    program.exit = {RTSEXIT};
    program.exit.insert(program.exit.end(), exit.begin(), exit.end());
    return run_program(program, argc, argv);
}

}  // namespace rt
