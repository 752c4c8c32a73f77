#pragma once
// The life of the process: the handler in force at start, start-up procedures, the entry,
// and exit procedures that run once on every orderly end.
//
// No failure ends the process past this: an exception that escapes a start-up procedure,
// the entry or an exit procedure becomes a final runtime error (exception_error.h) and
// goes to the installed handler; the program then ends through its exit procedures.

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "rtserver/runtime/runtime_error.h"

namespace rt {

using CommandLine = std::span<const std::string>;  // the arguments after the program name
using StartupProcedure = void (*)(CommandLine);
using ExitProcedure = void (*)();
using Entry = std::function<int(CommandLine)>;

struct ProgramDefinition {
    ErrorHandler initial_handler;            // in force until a start-up procedure replaces it
    ErrorHandler break_handler;              // held for protected regions (protected_region.h)
    std::vector<StartupProcedure> startup;   // run in this order before the entry
    Entry entry;                             // its result is the exit code
    std::vector<ExitProcedure> exit;         // run in this order once the program ends
};

// Thrown to end the program in an orderly way once the end has been requested: it unwinds
// to run_program, which runs the exit procedures and returns the exit code.
// NOTE: deliberately not a std::exception, so that application code catching those does
// not swallow the end of the program.
struct ProgramEnd {
    int exit_code;
};

// Runs the whole program and returns the process exit code.
int run_program(const ProgramDefinition& program, int argc, char** argv);

// Marks the end of the program as requested; raise_error then unwinds with ProgramEnd.
void request_end();
bool end_requested();

// Sets the exit code, requests the end and unwinds with ProgramEnd at once.
[[noreturn]] void end_program(int exit_code);

void set_exit_code(int code);
int exit_code();

// For tests: no end requested and exit code 0, as at the start of a process.
void reset_program_state();

}  // namespace rt
