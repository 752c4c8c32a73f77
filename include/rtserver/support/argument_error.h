#pragma once
/// @file
/// RUNERROR: the argument errors of the support library's routines.

#include <source_location>

#include "rtserver/runtime/value.h"

namespace rt::support {

/// Raises an argument error of the library: SubSystem "ZELM", GenCode 1, no flags. An absent
/// (nil) sub-code gives 0, operation the calling routine's name, description "Argument
/// error"; arguments: an array is used as it is, a number n takes the calling routine's
/// first n arguments (padded with nil), nil takes them all, anything else gives none. The
/// calling routine is the innermost frame of the call trace (call_trace.h), and the error is
/// raised at the line of the call. With ZELM32ERRORHANDLER installed it does not return;
/// otherwise it returns nil once the handler has returned.
Value RUNERROR(const Value& sub_code = {}, const Value& operation = {},
               const Value& description = {}, const Value& arguments = {},
               std::source_location where = std::source_location::current());

}  // namespace rt::support
