#pragma once
// The whole process of a server application: the library's start-up hook, the socket
// start procedure, the entry with the application's frame setup, and the exit procedure.
//
//     int main(int argc, char** argv) { return rt::run_server(argc, argv, setup_my_frame); }

#include <vector>

#include "rtserver/session/session_loop.h"

namespace rt {

// `exit` lists the application's own exit procedures; they run after RTSEXIT$.
int run_server(int argc, char** argv, FrameSetup setup, std::vector<ExitProcedure> exit = {});

}  // namespace rt
