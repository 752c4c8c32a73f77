#pragma once
// Runtime errors: the record that describes one, the one installed handler that decides
// it, and the raise function through which every failure of the running program goes.
//
// A raising operation fills in what it knows, calls raise_error and acts on the decision
// that comes back, as its flags allow: a number where CanSubstitute is set is its result,
// true where CanRetry is set repeats the attempt, false where CanDefault is set takes the
// quiet way out. A decision that its flags do not allow leaves the operation nothing to do:
// the program ends with exit code 1 (end_program, program.h). raise_final is the raise of
// an operation that cannot go on at all.
//
// Which failures raise, with which generic code (SubSystem in brackets):
//   wrong kind of value for an operation    EG_ARG (1)        [BASE]  value_ops.h
//   an element outside an array             EG_BOUND (2)      [BASE]  value_ops.h
//   division by zero                        EG_ZERODIV (5)    [BASE]  value_ops.h, CanSubstitute
//   a callback value that is no callback    EG_NOFUNC (12)    [BASE]  value_ops.h
//   the library's argument errors           EG_ARG (1)        [ZELM]  RUNERROR
//   a failed file open                      EG_OPEN (21) or EG_CREATE (20) with OsCode,
//                                           CanDefault and CanRetry   [BASE]  support/file_open.h
//   an exception escaping application code  exception_error.h: std::bad_alloc EG_MEM (11),
//                                           std::out_of_range EG_BOUND (2),
//                                           std::bad_function_call EG_NOFUNC (12),
//                                           any other exception 0   [C++]
// The file functions of the support library (FOPENEX, FILELOG...) report failure by their
// result instead, as their callers expect.

#include <functional>
#include <optional>
#include <source_location>
#include <string>

#include "rtserver/runtime/value.h"

namespace rt {

// Generic error codes (the vocabulary of error reports): every code that has a name, which
// ERRDESCCODE (support/error_codes.h) writes as "EG_" and the name. The codes between
// them (9, 10, 19, 26-29) have none.
namespace gen {
inline constexpr int ARG = 1;
inline constexpr int BOUND = 2;
inline constexpr int STROVERFLOW = 3;
inline constexpr int NUMOVERFLOW = 4;
inline constexpr int ZERODIV = 5;
inline constexpr int NUMERR = 6;
inline constexpr int SYNTAX = 7;
inline constexpr int COMPLEXITY = 8;
inline constexpr int MEM = 11;
inline constexpr int NOFUNC = 12;
inline constexpr int NOMETHOD = 13;
inline constexpr int NOVAR = 14;
inline constexpr int NOALIAS = 15;
inline constexpr int NOVARMETHOD = 16;
inline constexpr int BADALIAS = 17;
inline constexpr int DUPALIAS = 18;
inline constexpr int CREATE = 20;
inline constexpr int OPEN = 21;
inline constexpr int CLOSE = 22;
inline constexpr int READ = 23;
inline constexpr int WRITE = 24;
inline constexpr int PRINT = 25;
inline constexpr int UNSUPPORTED = 30;
inline constexpr int LIMIT = 31;
inline constexpr int CORRUPTION = 32;
inline constexpr int DATATYPE = 33;
inline constexpr int DATAWIDTH = 34;
inline constexpr int NOTABLE = 35;
inline constexpr int NOORDER = 36;
inline constexpr int SHARED = 37;
inline constexpr int UNLOCKED = 38;
inline constexpr int READONLY = 39;
inline constexpr int APPENDLOCK = 40;
inline constexpr int LOCK = 41;
}  // namespace gen

struct RuntimeError {
    double Severity = 2;
    std::string SubSystem;
    double GenCode = 0;
    double SubCode = 0;
    std::string Operation;
    std::string Description;
    std::optional<Array> Args;  // none unless the raising operation gives them
    double OsCode = 0;
    std::string FileName;
    bool CanDefault = false;
    bool CanRetry = false;
    bool CanSubstitute = false;
    std::string ModuleName;  // filled by raise_error from the raise site
    std::string ProcName;
    double ProcLine = 0;
};

// The handler's decision: number 0 substitute, true retry, false default, nil end requested.
using ErrorHandler = std::function<Value(RuntimeError&)>;

// Installs a handler and returns the one it replaces.
ErrorHandler set_error_handler(ErrorHandler handler);
const ErrorHandler& error_handler();

// The handler that protected regions install (protected_region.h); by default one that
// throws the error.
void set_break_handler(ErrorHandler handler);
ErrorHandler break_handler();

// Fills ModuleName (the raise site's file name), ProcName (the innermost routine of the call
// trace, else the raise site's function) and ProcLine (the raise site's line, which becomes
// that routine's current line too), hands the error to the installed handler and returns its
// decision. A record whose ModuleName is already set (an error thrown on from a protected
// region, say) keeps its place. When the handler has requested the end of the program, it
// does not return: it throws ProgramEnd (program.h).
Value raise_error(RuntimeError error, std::source_location where = std::source_location::current());

// raise_error for an operation that cannot go on whatever the decision: when the handler
// returns at all, the program ends with exit code 1.
[[noreturn]] void raise_final(RuntimeError error,
                              std::source_location where = std::source_location::current());

}  // namespace rt
