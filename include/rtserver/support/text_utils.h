#pragma once
/// @file
/// Text functions: STUF, the trims, SPLIT, JOIN and the hex readers.
///
/// The conventions of all the utility functions (text is bytes, positions count from 1, nil
/// takes the default...) are in miscprg.h.

#include <cstddef>
#include <string>

#include "rtserver/runtime/value.h"

namespace rt {

/// The first position - 1 bytes of the text, the insertion, then the text from position +
/// count on. Count defaults to the insertion's length (an overwrite), insertion to "". A
/// position below 1 counts as 1; one beyond the end appends without padding.
Value STUF(const Value& text, const Value& position, const Value& count = {},
           const Value& insertion = {});
/// Trims the characters of `set` (default " ") from the left of the text.
Value LTRIMS(const Value& text, const Value& set = {});
/// Trims the characters of `set` (default " ") from the right of the text.
Value RTRIMS(const Value& text, const Value& set = {});
/// Trims the characters of `set` (default " ") from both ends of the text.
Value ALLTRIMS(const Value& text, const Value& set = {});
/// Cuts the text at each occurrence of the separator (exact, any length; an empty one never
/// matches). Characters of `trim_set` are trimmed around every field; a field that starts
/// with a character of `quote_set` runs to the next same character (or the end), keeping
/// both, and separators inside it do not cut. Always one field more than separators cut.
Value SPLIT(const Value& text, const Value& separator, const Value& trim_set = {},
            const Value& quote_set = {});
/// The elements' texts (strings as they are, numbers by TSTR, dates in the process's date
/// format, "YYYY.MM.DD" from start-up on; the empty date and other kinds nothing), the
/// separator before every element after the first.
Value JOIN(const Value& elements, const Value& separator);
/// The number a C scanf `"%X"` reads from the start of the text (white space, sign, "0x",
/// hex digits), as the 32-bit C library does: the value is an unsigned 32-bit number, a
/// value too large gives 0xFFFFFFFF and a minus sign negates modulo 2^32. 0 without digits
/// and for anything but text.
Value WHEX2BYTE(const Value& text);
/// Hex digit pairs, optionally separated by white space, to bytes: "41 42" and "4142" give
/// "AB". Each pair goes through WHEX2BYTE and gives its value modulo 256.
Value WHEX2STR(const Value& text);

}  // namespace rt

namespace rt::support {

/// CR LF, the line end of the library's files and reports.
inline constexpr const char* kCrLf = "\r\n";

/// The text padded on the left with blanks to `width`; a longer text as it is.
std::string right_aligned(std::string text, std::size_t width);

}  // namespace rt::support
