#pragma once
/// @file
/// Numbers as text: TSTR, LSTR, _FSTSTR, NUMSORTKEY.
///
/// The conventions of all the utility functions (text is bytes, positions count from 1, nil
/// takes the default...) are in miscprg.h.

#include <string>

#include "rtserver/runtime/value.h"

namespace rt {

/// A number as text. Without decimals: a whole number's digits ("-" first when negative);
/// any other number in the shortest fixed-point text that reads back as the same double (0.1
/// gives "0.1", 1e-7 "0.0000001"). With decimals d: rounded half away from zero to d places
/// (of that shortest text, so 1.005 to 2 places is "1.01"), "." and d digits, no point for
/// d <= 0, no sign when the rounded value is zero; more than 20 characters give twenty
/// asterisks. NaN and infinities give twenty asterisks; a value that is not a number gives "".
Value TSTR(const Value& number, const Value& decimals = {});
/// "" for 0 and nil, otherwise TSTR.
Value LSTR(const Value& number, const Value& decimals = {});
/// With `pad` true: TSTR(number) padded on the left with "0" to `width`, or cut to its first
/// `width` characters; otherwise (or without a numeric width) TSTR(number).
Value _FSTSTR(const Value& number, const Value& width, const Value& pad);
/// 16 upper-case hex digits whose text order is the numbers' order: the double's bits with
/// all bits inverted for a negative number, only the sign bit otherwise (so -0 gives
/// "0000000000000000", 0 "8000000000000000"). A value that is not a number counts as 0.
Value NUMSORTKEY(const Value& number);

}  // namespace rt

namespace rt::support {

/// TSTR's text of a number without decimals, for the library's own texts.
std::string number_text(double number);

}  // namespace rt::support
