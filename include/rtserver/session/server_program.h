#pragma once
/// @file
/// The whole program of a server application: the library's start-up hook, the socket
/// start procedure, the entry with the application's frame setup, and the exit procedures;
/// as the process (run_server) or on a thread of a test program (run_server_in_process).
///
///     int main(int argc, char** argv) { return rt::run_server(argc, argv, setup_my_frame); }

#include <stdexcept>
#include <string>
#include <vector>

#include "rtserver/session/session_loop.h"

namespace rt {

/// Runs the server application as the process's program and returns its exit code.
/// The first command-line argument is the port (9215 when absent), or "--inetd" to serve
/// the connection on standard input; a process started by socket activation serves the
/// connection handed to it (MAIN says how). `exit` lists the
/// application's own exit procedures; they run after RTSEXIT$.
int run_server(int argc, char** argv, FrameSetup setup, std::vector<ExitProcedure> exit = {});

/// A final runtime error that ended an in-process server: what() is the error's report,
/// as "klaidos.log" has it.
class ServerFailure : public std::runtime_error {
public:
    /// The report and the exit code that the program ended with.
    ServerFailure(const std::string& report, int exit_code)
        : std::runtime_error(report), m_exit_code(exit_code)
    {
    }
    /// The exit code that the program ended with (1 after a final error).
    int exit_code() const { return m_exit_code; }

private:
    int m_exit_code;
};

/// Runs the server application on the calling thread, listening on `port`, and returns its
/// exit code: the start-up of run_server (start-up hook with its error handler, socket
/// start), the session, and the exit procedures, as for a process of its own.
///
/// For the harness (rtserver/client/server_under_test.h):
///
///     auto server = ServerUnderTest::run_in_process([](int port) {
///         return rt::run_server_in_process(port, setup_my_frame);
///     });
///
/// A final error does not end the process: the error is logged in "klaidos.log" as always,
/// no error window is shown, the exit procedures run, and the call ends by throwing
/// ServerFailure with the report. Each call starts as a new process would (no end requested,
/// exit code 0, no error windows counted) and puts the error handlers and the error window
/// back as it found them, so it can run many times in one test program, one at a time.
int run_server_in_process(int port, FrameSetup setup, std::vector<ExitProcedure> exit = {});

}  // namespace rt
