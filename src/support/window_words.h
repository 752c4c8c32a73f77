#pragma once
// Helpers for window-procedure code: the words of a message parameter and style bits.
// Each argument is taken as a 32-bit integer (its fraction dropped); one that is not a
// number counts as 0.

#include <initializer_list>

#include "rtserver/runtime/value.h"

namespace rt::support {

// Bits 0-15, as 0 to 65535: LOWORD(0x12345678) is 0x5678.
Value LOWORD(const Value& n);
// Bits 16-31, as 0 to 65535: HIWORD(-1) is 65535.
Value HIWORD(const Value& n);
// The bitwise OR of all arguments, read as a signed 32-bit integer; 0 without arguments.
Value WOR(std::initializer_list<Value> numbers);

}  // namespace rt::support
