// FORMATSYSTEMTIME: a Win32 SYSTEMTIME record as text.

#include "rtserver/support/system_time.h"

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "rtserver/support/number_text.h"
#include "support/value_args.h"

namespace rt {

namespace {

constexpr std::string_view kDefaultFormat = "%Y.%M.%D %H:%I:%S";
constexpr std::size_t kRecordSize = 16;

// Byte offsets of the record's 16-bit little-endian fields.
enum Field : std::size_t {
    kYear = 0,
    kMonth = 2,
    // The weekday sits between month and day, so the day starts at 6, not 4.
    kDayOfWeek = 4,
    kDay = 6,
    kHour = 8,
    kMinute = 10,
    kSecond = 12,
    kMilliseconds = 14,
};

// A field of the record; bytes past its end read as 0.
unsigned field(std::string_view record, Field offset)
{
    auto byte = [&](std::size_t k) -> unsigned {
        // The cast keeps bytes from 0x80 up from being sign-extended and spoiling the combined
        // value.
        return k < record.size() ? static_cast<unsigned char>(record[k]) : 0u;
    };
    // Low byte first: the bytes EA 07 give 0x07EA, the year 2026.
    return byte(offset) | (byte(offset + 1) << 8);
}

struct Directive {
    char letter;  // upper case
    Field field;
    int width;    // zero-padded width of the upper-case form
};

// "%W" and "%%" are missing here because FORMATSYSTEMTIME handles them before it searches this
// table.
constexpr Directive kDirectives[] = {
    {'Y', kYear, 4}, {'M', kMonth, 2},  {'D', kDay, 2},          {'H', kHour, 2},
    {'I', kMinute, 2}, {'S', kSecond, 2}, {'L', kMilliseconds, 4},
};

}  // namespace

Value FORMATSYSTEMTIME(const Value& record, const Value& format)
{
    // Ties the record size to the end of the last two-byte field, 14 + 2.
    static_assert(kMilliseconds + 2 == kRecordSize);
    const std::string_view data = support::text_or(record);
    const std::string_view pattern = support::text_or(format, kDefaultFormat);
    std::string out;
    for (std::size_t k = 0; k < pattern.size(); ++k) {
        if (pattern[k] != '%') {
            out += pattern[k];
            continue;
        }
        // Steps onto the directive letter; the loop's own increment then passes it.
        if (++k == pattern.size())
            break;  // a final "%" gives nothing
        const char letter = pattern[k];
        // toupper is undefined for negative values other than EOF, hence the cast.
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
        if (letter == '%') {
            out += '%';
        } else if (upper == 'W') {
            out += TSTR(field(data, kDayOfWeek)).string();
            out += "dienis";
        } else {
            // A letter without an entry matches nothing, so both it and its "%" vanish from the
            // output.
            for (const Directive& d : kDirectives) {
                if (d.letter == upper) {
                    // The last argument asks for padding only when the letter was upper case:
                    // March is "03" for "%M" and "3" for "%m". Padding also cuts to the width, so
                    // a year field of 12345 gives "1234" for "%Y".
                    out += _FSTSTR(field(data, d.field), d.width, letter == upper).string();
                    break;
                }
            }
        }
    }
    return out;
}

}  // namespace rt
