#pragma once
/// @file
/// Runtime errors: the record that describes one, the one installed handler that decides
/// it, and the raise function through which every failure of the running program goes.
///
/// A raising operation fills in what it knows, calls raise_error and acts on the decision
/// that comes back, as its flags allow: a number where CanSubstitute is set is its result,
/// true where CanRetry is set repeats the attempt, false where CanDefault is set takes the
/// quiet way out. A decision that its flags do not allow leaves the operation nothing to do:
/// the program ends with exit code 1 (end_program, program.h). raise_final is the raise of
/// an operation that cannot go on at all.
///
/// Which failures raise, with which generic code (SubSystem in brackets):
///
///     wrong kind of value for an operation    EG_ARG (1)        [BASE]  value_ops.h
///     an element outside an array             EG_BOUND (2)      [BASE]  value_ops.h
///     division by zero                        EG_ZERODIV (5)    [BASE]  value_ops.h, CanSubstitute
///     a callback value that is no callback    EG_NOFUNC (12)    [BASE]  value_ops.h
///     the library's argument errors           EG_ARG (1)        [ZELM]  RUNERROR
///     a failed file open                      EG_OPEN (21) or EG_CREATE (20) with OsCode,
///                                             CanDefault and CanRetry  [BASE]  support/file_open.h
///     an exception escaping application code  exception_error.h: std::bad_alloc EG_MEM (11),
///                                             std::out_of_range EG_BOUND (2),
///                                             std::bad_function_call EG_NOFUNC (12),
///                                             any other exception 0   [C++]
///
/// The file functions of the support library (FOPENEX, FILELOG...) report failure by their
/// result instead, as their callers expect.

#include <functional>
#include <optional>
#include <source_location>
#include <string>

#include "rtserver/runtime/value.h"

namespace rt {

/// Generic error codes (the vocabulary of error reports): every code that has a name, which
/// ERRDESCCODE (support/error_codes.h) writes as "EG_" and the name. The codes between
/// them (9, 10, 19, 26-29) have none.
namespace gen {
inline constexpr int ARG = 1;           ///< EG_ARG: an argument of the wrong kind or value.
inline constexpr int BOUND = 2;         ///< EG_BOUND: an index outside an array or range.
inline constexpr int STROVERFLOW = 3;   ///< EG_STROVERFLOW: a text too long.
inline constexpr int NUMOVERFLOW = 4;   ///< EG_NUMOVERFLOW: a number too large.
inline constexpr int ZERODIV = 5;       ///< EG_ZERODIV: division by zero.
inline constexpr int NUMERR = 6;        ///< EG_NUMERR: a numeric error.
inline constexpr int SYNTAX = 7;        ///< EG_SYNTAX: a syntax error.
inline constexpr int COMPLEXITY = 8;    ///< EG_COMPLEXITY: an operation too complex.
inline constexpr int MEM = 11;          ///< EG_MEM: out of memory; also a processor fault.
inline constexpr int NOFUNC = 12;       ///< EG_NOFUNC: a call of a value that is no function.
inline constexpr int NOMETHOD = 13;     ///< EG_NOMETHOD: a method the object lacks.
inline constexpr int NOVAR = 14;        ///< EG_NOVAR: a variable that does not exist.
inline constexpr int NOALIAS = 15;      ///< EG_NOALIAS: a work area name that does not exist.
inline constexpr int NOVARMETHOD = 16;  ///< EG_NOVARMETHOD: a member the object lacks.
inline constexpr int BADALIAS = 17;     ///< EG_BADALIAS: a work area name that is not allowed.
inline constexpr int DUPALIAS = 18;     ///< EG_DUPALIAS: a work area name already in use.
inline constexpr int CREATE = 20;       ///< EG_CREATE: a file could not be created.
inline constexpr int OPEN = 21;         ///< EG_OPEN: a file could not be opened.
inline constexpr int CLOSE = 22;        ///< EG_CLOSE: a file could not be closed.
inline constexpr int READ = 23;         ///< EG_READ: a read failed.
inline constexpr int WRITE = 24;        ///< EG_WRITE: a write failed.
inline constexpr int PRINT = 25;        ///< EG_PRINT: printing failed.
inline constexpr int UNSUPPORTED = 30;  ///< EG_UNSUPPORTED: an unsupported operation.
inline constexpr int LIMIT = 31;        ///< EG_LIMIT: a limit exceeded.
inline constexpr int CORRUPTION = 32;   ///< EG_CORRUPTION: corrupt data found.
inline constexpr int DATATYPE = 33;     ///< EG_DATATYPE: a value of the wrong type for a field.
inline constexpr int DATAWIDTH = 34;    ///< EG_DATAWIDTH: a value too wide for a field.
inline constexpr int NOTABLE = 35;      ///< EG_NOTABLE: no table in use.
inline constexpr int NOORDER = 36;      ///< EG_NOORDER: no order (index) in use.
inline constexpr int SHARED = 37;       ///< EG_SHARED: the operation needs exclusive use.
inline constexpr int UNLOCKED = 38;     ///< EG_UNLOCKED: the operation needs a lock.
inline constexpr int READONLY = 39;     ///< EG_READONLY: writing is not allowed.
inline constexpr int APPENDLOCK = 40;   ///< EG_APPENDLOCK: the lock for an append failed.
inline constexpr int LOCK = 41;         ///< EG_LOCK: a lock failed.
}  // namespace gen

/// The record that describes one runtime error. A raising operation fills in what it knows;
/// the rest keeps these defaults.
struct RuntimeError {
    double Severity = 2;        ///< Gravity; 2, an error, is the only one the system sets.
    std::string SubSystem;      ///< The component that raised it ("BASE", "ZELM", "C++").
    double GenCode = 0;         ///< The generic code (rt::gen); 0 for none.
    double SubCode = 0;         ///< A code particular to the raising component.
    std::string Operation;      ///< The operation that failed.
    std::string Description;    ///< What went wrong, in words.
    std::optional<Array> Args;  ///< The failed operation's arguments; none unless it gives them.
    double OsCode = 0;          ///< The operating-system error behind the failure; 0 for none.
    std::string FileName;       ///< The file that the failed operation concerned.
    bool CanDefault = false;    ///< The operation can take its quiet way out (decision false).
    bool CanRetry = false;      ///< The operation can repeat the attempt (decision true).
    bool CanSubstitute = false; ///< The operation can take a number as its result.
    std::string ModuleName;     ///< The raise site's source file; filled by raise_error.
    std::string ProcName;       ///< The routine that raised it; filled by raise_error.
    double ProcLine = 0;        ///< The raise site's line; filled by raise_error.
};

/// The handler's decision: number 0 substitute, true retry, false default, nil end requested.
using ErrorHandler = std::function<Value(RuntimeError&)>;

/// Installs a handler and returns the one it replaces.
ErrorHandler set_error_handler(ErrorHandler handler);
/// The installed handler; an empty one when none is.
const ErrorHandler& error_handler();

/// Holds the handler that protected regions install (protected_region.h).
void set_break_handler(ErrorHandler handler);
/// The held break handler; by default one that throws the error.
ErrorHandler break_handler();

/// Fills ModuleName (the raise site's file name), ProcName (the innermost routine of the call
/// trace, else the raise site's function) and ProcLine (the raise site's line, which becomes
/// that routine's current line too), hands the error to the installed handler and returns its
/// decision. A record whose ModuleName is already set (an error thrown on from a protected
/// region, say) keeps its place. When the handler has requested the end of the program (or
/// no handler is installed), it does not return: it throws ProgramEnd (program.h).
Value raise_error(RuntimeError error, std::source_location where = std::source_location::current());

/// raise_error for an operation that cannot go on whatever the decision: when the handler
/// returns at all, the program ends with exit code 1.
[[noreturn]] void raise_final(RuntimeError error,
                              std::source_location where = std::source_location::current());

}  // namespace rt
