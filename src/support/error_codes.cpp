// ERRDESCCODE and ERRDESCOSCODE: names of generic codes and messages of system codes.

#include "rtserver/support/error_codes.h"

#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "rtserver/runtime/runtime_error.h"

namespace rt::support {

namespace {

// The name of each generic code that has one; the numbers are rt::gen's.
constexpr std::pair<int, const char*> kGenericNames[] = {
    {gen::ARG, "ARG"},
    {gen::BOUND, "BOUND"},
    {gen::STROVERFLOW, "STROVERFLOW"},
    {gen::NUMOVERFLOW, "NUMOVERFLOW"},
    {gen::ZERODIV, "ZERODIV"},
    {gen::NUMERR, "NUMERR"},
    {gen::SYNTAX, "SYNTAX"},
    {gen::COMPLEXITY, "COMPLEXITY"},
    {gen::MEM, "MEM"},
    {gen::NOFUNC, "NOFUNC"},
    {gen::NOMETHOD, "NOMETHOD"},
    {gen::NOVAR, "NOVAR"},
    {gen::NOALIAS, "NOALIAS"},
    {gen::NOVARMETHOD, "NOVARMETHOD"},
    {gen::BADALIAS, "BADALIAS"},
    {gen::DUPALIAS, "DUPALIAS"},
    {gen::CREATE, "CREATE"},
    {gen::OPEN, "OPEN"},
    {gen::CLOSE, "CLOSE"},
    {gen::READ, "READ"},
    {gen::WRITE, "WRITE"},
    {gen::PRINT, "PRINT"},
    {gen::UNSUPPORTED, "UNSUPPORTED"},
    {gen::LIMIT, "LIMIT"},
    {gen::CORRUPTION, "CORRUPTION"},
    {gen::DATATYPE, "DATATYPE"},
    {gen::DATAWIDTH, "DATAWIDTH"},
    {gen::NOTABLE, "NOTABLE"},
    {gen::NOORDER, "NOORDER"},
    {gen::SHARED, "SHARED"},
    {gen::UNLOCKED, "UNLOCKED"},
    {gen::READONLY, "READONLY"},
    {gen::APPENDLOCK, "APPENDLOCK"},
    {gen::LOCK, "LOCK"},
};

// Index = system code; nullptr for the rows that hold nothing (37-49, 73-79).
constexpr std::array<const char*, 89> kOsMessages = {
    nullptr,
    "Invalid FUNC number",                      // 1
    "File not found",
    "Path not found",
    "Too many open files (no handles left)",
    "Access denied",                            // 5
    "Invalid handle",
    "Memory control blocks destroyed",
    "Insufficient memory",
    "Invalid memory block address",
    "Invalid environment",                      // 10
    "Invalid format",
    "Invalid access code",
    "Invalid data",
    "",
    "Invalid drive was specified",              // 15
    "Attempt to remove the current directory",
    "Not same device",
    "No more files",
    "Attempt to write on write-protected diskette",
    "Unknown unit",                             // 20
    "Drive not ready",
    "Unknown command",
    "Data error (CRC)",
    "Bad request structure length",
    "Seek error",                               // 25
    "Unknown media type",
    "Sector not found",
    "Printer out of paper",
    "Write fault",
    "Read fault",                               // 30
    "General failure",
    "Sharing violation",
    "Lock violation",
    "Invalid disk change",
    "FCB unavailable",                          // 35
    "Sharing buffer overflow",
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 37-43
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,           // 44-49
    "Network request not supported",            // 50
    "Remote computer not listening",
    "Duplicate name on network",
    "Network name not found",
    "Network busy",
    "Network device no longer exists",          // 55
    "Network BIOS command limit exceeded",
    "Network adapter hardware error",
    "Incorrect response from network",
    "Unexpected network error",
    "Incompatible remote adapter",              // 60
    "Print queue full",
    "Not enough space for print file",
    "Print file deleted (not enough space)",
    "Network name deleted",
    "Access denied",                            // 65
    "Network device type incorrect",
    "Network name not found",
    "Network name limit exceeded",
    "Network BIOS session exceeded",
    "Temporarily pauses",                       // 70
    "Network request not accepted",
    "Print or disk redirection paused",
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 73-79
    "File already exists",                      // 80
    "",
    "Cannot make directory entry",
    "Fail on INT 24H",
    "Too many redirections",
    "Duplicate redirection",                    // 85
    "Invalid password",
    "Invalid parameter",
    "Network device fault",                     // 88
};

// Finds the text of a system code in a table indexed by that code. The range check takes its limit
// from N, so it follows the table when rows are added. Null means either that the code does not
// fit the table or that its row holds nothing.
template <std::size_t N>
const char* lookup(const std::array<const char*, N>& table, double code)
{
    // The test must come before the cast, because converting NaN or an out-of-range double to an
    // integer is undefined. NaN fails both comparisons, and the negation turns that into a
    // rejection. With 89 rows, 0 and 89 are refused while 1 and 88 pass. The floor test stops 2.5
    // from being cut to 2 and answered with "File not found".
    if (!(code >= 1 && code < static_cast<double>(N)) || code != std::floor(code))
        return nullptr;
    // The code is now a whole number below N, yet the row may still be null, as for 40, or an
    // empty text, as for 14.
    return table[static_cast<std::size_t>(code)];
}

// Scans the pairs in order and returns the bare name without the prefix, or null when no pair
// matches.
const char* generic_name(double code)
{
    for (const auto& [number, name] : kGenericNames)
        if (code == number)
            return name;
    return nullptr;
}

}  // namespace

// Turns a generic code into its prefixed name: gen::ZERODIV gives "EG_ZERODIV". A code without a
// name gives an empty string, not an error, so callers can append the result unconditionally.
std::string ERRDESCCODE(double code)
{
    const char* name = generic_name(code);
    // The prefix is made a std::string first, since two character pointers cannot be joined with
    // +. The null test guards the same expression, as appending a null pointer is undefined.
    return name ? std::string("EG_") + name : std::string();
}

// Turns a system code into its message: 5 gives "Access denied". The result is empty for 200,
// which is outside the table, for 40, whose row is null, and for 14, whose text is empty, so a
// caller cannot tell these cases apart.
std::string ERRDESCOSCODE(double code)
{
    const char* message = lookup(kOsMessages, code);
    // A std::string must not be built from a null pointer, so the missing message becomes an empty
    // string here.
    return message ? std::string(message) : std::string();
}

}  // namespace rt::support
