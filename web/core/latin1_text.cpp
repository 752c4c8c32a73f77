/*
 * Converts between Latin-1 and UTF-8 by bit arithmetic, since a Latin-1 code is also its Unicode
 * code point.
 */
#include "latin1_text.h"

namespace web {

std::string latin1_to_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            // 0xE9 becomes 0xC3 0xA9: its top two bits go into the lead byte, its low six into the
            // continuation byte.
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

std::string utf8_to_latin1(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out.push_back(utf8[i]);
            ++i;
            continue;
        }
        // The length of the sequence from its lead byte; continuation bytes are skipped.
        std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        // Only the leads 0xC2 and 0xC3 encode U+0080 to U+00FF. For 0xC3 0xA9, 3 << 6 gives 0xC0,
        // and with 0x29 that is 0xE9.
        if ((b == 0xC2 || b == 0xC3) && i + 1 < utf8.size() &&
            (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
            out.push_back(static_cast<char>(((b & 0x03) << 6) |
                                            (static_cast<unsigned char>(utf8[i + 1]) & 0x3F)));
        } else {
            out.push_back('?');
        }
        // This may step past the end on a cut-off sequence; the loop's condition then stops it.
        i += length;
    }
    return out;
}

}  // namespace web
