#pragma once
// Checked operations of the value layer. Each raises its failure as a runtime error of
// SubSystem "BASE" with the operation's arguments, at the caller's line:
//   a value of the wrong kind        EG_ARG (1), "Argument error"; final
//   an element outside an array      EG_BOUND (2), "Bound error: array access"; final
//   division by zero                 EG_ZERODIV (5), "Zero divisor"; CanSubstitute: the
//                                    handler's number (0) is the quotient
//   calling a value that is no callback (nil, say)
//                                    EG_NOFUNC (12), "Not a callback"; final
// "Final" means that the operation cannot go on whatever the handler decides.

#include <source_location>
#include <span>
#include <string>

#include "rtserver/runtime/value.h"

namespace rt {

double expect_number(const Value& value, const char* operation,
                     std::source_location where = std::source_location::current());
const std::string& expect_string(const Value& value, const char* operation,
                                 std::source_location where = std::source_location::current());
Array& expect_array(const Value& value, const char* operation,
                    std::source_location where = std::source_location::current());

// Element k of an array, counted from 1.
Value element(const Value& array, const Value& k,
              std::source_location where = std::source_location::current());

// a / b for numbers.
Value divide(const Value& a, const Value& b,
             std::source_location where = std::source_location::current());

// Calls a callback value with the arguments.
Value call(const Value& callback, std::span<const Value> arguments,
           std::source_location where = std::source_location::current());

}  // namespace rt
