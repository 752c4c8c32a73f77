#pragma once
// C++ exceptions that escape application code become runtime errors, so that they take the
// road of every other failure: the installed handler, which reports them and ends the
// program. SubSystem "C++", Description the exception's what(), and the generic code:
//   std::bad_alloc             EG_MEM (11)
//   std::out_of_range          EG_BOUND (2)
//   std::bad_function_call     EG_NOFUNC (12)
//   any other exception        0 (no generic code: the application's own failure)
// A RuntimeError that was thrown (from a break handler outside its region) is handed on as
// it is. ProgramEnd and SessionLost are not caught by the callers of this: they pass.

#include <exception>
#include <optional>
#include <source_location>
#include <string>

#include "rtserver/runtime/runtime_error.h"

namespace rt {

// The record for the exception being handled; call it inside a catch block only.
RuntimeError error_from_current_exception(std::string operation,
                                          std::optional<Array> arguments = std::nullopt);

}  // namespace rt
