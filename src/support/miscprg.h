#pragma once
// General utility functions of the runtime-support library. Text is bytes; positions count
// from 1; an argument with a default takes it when nil. An argument of the wrong kind is
// read as nil (a text as "", a number as its default) unless stated otherwise; none of these
// functions raises an error except FGET and FPUT.
//
// File handles (FOPENEX) are used with the operations of support/files.h.

#include "runtime/value.h"

namespace rt {

// --- text (text_utils.cpp) -------------------------------------------------------------

// The first position - 1 bytes of the text, the insertion, then the text from position +
// count on. Count defaults to the insertion's length (an overwrite), insertion to "". A
// position below 1 counts as 1; one beyond the end appends without padding.
Value STUF(const Value& text, const Value& position, const Value& count = {},
           const Value& insertion = {});
// Trim the characters of `set` (default " ") from the left, the right, or both ends.
Value LTRIMS(const Value& text, const Value& set = {});
Value RTRIMS(const Value& text, const Value& set = {});
Value ALLTRIMS(const Value& text, const Value& set = {});
// Cuts the text at each occurrence of the separator (exact, any length; an empty one never
// matches). Characters of `trim_set` are trimmed around every field; a field that starts
// with a character of `quote_set` runs to the next same character (or the end), keeping
// both, and separators inside it do not cut. Always one field more than separators cut.
Value SPLIT(const Value& text, const Value& separator, const Value& trim_set = {},
            const Value& quote_set = {});
// The elements' texts (strings as they are, numbers by TSTR, dates in the process's date
// format, "YYYY.MM.DD" from start-up on; the empty date and other kinds nothing), the
// separator before every element after the first.
Value JOIN(const Value& elements, const Value& separator);
// The number a C scanf "%X" reads from the start of the text (white space, sign, "0x",
// hex digits), as the 32-bit C library does: the value is an unsigned 32-bit number, a
// value too large gives 0xFFFFFFFF and a minus sign negates modulo 2^32. 0 without digits
// and for anything but text.
Value WHEX2BYTE(const Value& text);
// Hex digit pairs, optionally separated by white space, to bytes: "41 42" and "4142" give
// "AB". Each pair goes through WHEX2BYTE and gives its value modulo 256.
Value WHEX2STR(const Value& text);

// --- numbers (number_text.cpp) ---------------------------------------------------------

// Without decimals: a whole number's digits ("-" first when negative); any other number in
// the shortest fixed-point text that reads back as the same double (0.1 gives "0.1", 1e-7
// "0.0000001"). With decimals d: rounded half away from zero to d places (of that shortest
// text, so 1.005 to 2 places is "1.01"), "." and d digits, no point for d <= 0, no sign
// when the rounded value is zero; more than 20 characters give twenty asterisks. NaN and
// infinities give twenty asterisks; a value that is not a number gives "".
Value TSTR(const Value& number, const Value& decimals = {});
// "" for 0 and nil, otherwise TSTR.
Value LSTR(const Value& number, const Value& decimals = {});
// With `pad` true: TSTR(number) padded on the left with "0" to `width`, or cut to its first
// `width` characters; otherwise (or without a numeric width) TSTR(number).
Value _FSTSTR(const Value& number, const Value& width, const Value& pad);
// 16 upper-case hex digits whose text order is the numbers' order: the double's bits with
// all bits inverted for a negative number, only the sign bit otherwise (so -0 gives
// "0000000000000000", 0 "8000000000000000"). A value that is not a number counts as 0.
Value NUMSORTKEY(const Value& number);

// --- time (system_time.cpp) ------------------------------------------------------------

// Formats a 16-byte Win32 SYSTEMTIME record (missing bytes read as 0) by `format`
// (default "%Y.%M.%D %H:%I:%S"): %Y year, %M month, %D day, %H hour, %I minute, %S second,
// %L milliseconds, zero-padded (4 digits for year and milliseconds, 2 for the others) in
// upper case and unpadded in lower case; %W the weekday number and "dienis"; %% a "%";
// any other directive and a final lone "%" give nothing.
Value FORMATSYSTEMTIME(const Value& record, const Value& format = {});

// --- files (file_utils.cpp) ------------------------------------------------------------

// Opens or creates a file with explicit Windows modes; the handle as a number, or -1.
// mode: first character "c" create new, "C" create always, "o" open existing, "O" open
// always, "t" truncate existing; anything else gives -1 without touching the file system.
// access: "<access>,<sharing>", each with "r" and/or "w" (default: "rw" for c/C/t, "r" for
// o/O; no sharing). attributes: "r" read-only, "h" hidden, "s" system, "a" archive.
// On failure files::last_error() gives the Windows error code (32 sharing violation).
Value FOPENEX(const Value& name, const Value& mode, const Value& access = {},
              const Value& attributes = {});
// Appends the text and CR LF (no line end when `no_newline` is given and not empty: true,
// a non-zero number, a non-blank text) to the file, opened with FOPENEX(file, "O", "rw,r")
// and closed again. False when the file cannot be opened; write errors are not detected.
Value FILELOG(const Value& file, const Value& text, const Value& no_newline = {});
// Whether the path names a directory; one trailing "\" is ignored. False for nil and "".
Value DIREXIST(const Value& path);
// Whether the path names something that is neither a directory nor a device.
Value FILEEXIST(const Value& path);

// --- environment (message_queue.cpp, table_fields.cpp) ---------------------------------

// Handles every message waiting in this thread's window-message queue and returns nil;
// never waits. Window procedures of this thread may run inside it.
Value EATMESSAGES();
// Field access in the current table. This library has no table layer: both raise a runtime
// error (GenCode 35 EG_NOTABLE, SubSystem "ZELM", Operation "FGET"/"FPUT", Description
// "No table in use", the arguments as Args) and return nil if the handler returns.
Value FGET(const Value& field_name);
Value FPUT(const Value& field_name, const Value& value);
// Takes any arguments and does nothing: marks variables as used.
template <class... A>
Value _USEVAR(A&&...)
{
    return {};
}

}  // namespace rt
