#pragma once
// Runtime errors: the record that describes one, the one installed handler that decides
// it, and the raise function through which every failure of the running program goes.

#include <functional>
#include <optional>
#include <source_location>
#include <string>

#include "runtime/value.h"

namespace rt {

// Generic error codes (the vocabulary of error reports).
namespace gen {
inline constexpr int ARG = 1;
inline constexpr int BOUND = 2;
inline constexpr int ZERODIV = 5;
inline constexpr int MEM = 11;
inline constexpr int NOFUNC = 12;
inline constexpr int NOMETHOD = 13;
inline constexpr int CREATE = 20;
inline constexpr int OPEN = 21;
inline constexpr int CLOSE = 22;
inline constexpr int READ = 23;
inline constexpr int WRITE = 24;
inline constexpr int UNSUPPORTED = 30;
inline constexpr int DATATYPE = 33;
inline constexpr int NOTABLE = 35;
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

// Fills ModuleName, ProcName and ProcLine from the raise site and the call trace, hands the
// error to the installed handler and returns its decision. When the handler has requested
// the end of the program, it does not return: it throws ProgramEnd (program.h).
Value raise_error(RuntimeError error, std::source_location where = std::source_location::current());

}  // namespace rt
