#pragma once
/// @file
/// The life of the process: the handler in force at start, start-up procedures, the entry,
/// and exit procedures that run once on every orderly end.
///
/// No failure ends the process past this: an exception that escapes a start-up procedure,
/// the entry or an exit procedure becomes a final runtime error (exception_error.h) and
/// goes to the installed handler; the program then ends through its exit procedures.

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "rtserver/runtime/runtime_error.h"

namespace rt {

/// The arguments after the program name.
using CommandLine = std::span<const std::string>;
/// A procedure that runs before the entry, with the command line.
using StartupProcedure = void (*)(CommandLine);
/// A procedure that runs once the program ends.
using ExitProcedure = void (*)();
/// The program's body: given the command line, it returns the exit code.
using Entry = std::function<int(CommandLine)>;

/// Everything run_program runs, in its order.
struct ProgramDefinition {
    ErrorHandler initial_handler;            ///< In force until a start-up procedure replaces it.
    ErrorHandler break_handler;              ///< Held for protected regions (protected_region.h).
    std::vector<StartupProcedure> startup;   ///< Run in this order before the entry.
    Entry entry;                             ///< Its result is the exit code.
    std::vector<ExitProcedure> exit;         ///< Run in this order once the program ends.
};

/// Thrown to end the program in an orderly way once the end has been requested: it unwinds
/// to run_program, which runs the exit procedures and returns the exit code.
/// NOTE: deliberately not a std::exception, so that application code catching those does
/// not swallow the end of the program.
struct ProgramEnd {
    int exit_code;  ///< The exit code at the time of the end.
};

/// Runs the whole program and returns the process exit code. It installs the definition's
/// handlers, runs the start-up procedures and then the entry, with the arguments after the
/// program name; a part that ends the program skips the parts after it, but every exit
/// procedure runs (an error in one ends only that one).
int run_program(const ProgramDefinition& program, int argc, char** argv);

/// Marks the end of the program as requested; raise_error then unwinds with ProgramEnd.
void request_end();
/// True once the end has been requested.
bool end_requested();

/// Sets the exit code, requests the end and unwinds with ProgramEnd at once.
[[noreturn]] void end_program(int exit_code);

/// Sets the exit code that run_program returns (the entry's result sets it too).
void set_exit_code(int code);
/// The exit code set so far; 0 at the start.
int exit_code();

/// For tests: no end requested and exit code 0, as at the start of a process.
void reset_program_state();

}  // namespace rt
