/*
 * Checks decode_message_box_style against a table of style numbers. A row holds the style and the
 * buttons, icon, default button and Escape answer expected from it, and one loop decodes the rows
 * and compares field by field. The rows cover valid combinations, bits that select nothing known,
 * and numbers that are fractional, negative or too large for a plain integer conversion.
 */
#include "rtserver/client/message_box_style.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using namespace rt::client;

// default_button is an index into buttons, not an id, and an empty escape means that Escape gives
// no answer.
struct StyleCase {
    double style;
    std::vector<int> buttons;
    BoxIcon icon;
    std::size_t default_button;
    std::optional<int> escape;
};

std::vector<int> ids(const MessageBoxStyle& s)
{
    std::vector<int> out;
    for (const BoxButton& b : s.buttons)
        out.push_back(b.id);
    return out;
}

TEST(MessageBoxStyle, ButtonsIconsDefaultsAndEscapeFollowWindows)
{
    // A style is read by hexadecimal digit: in 0x124 the 4 picks Yes and No, the 2 the question
    // icon and the 1 the second button, index 1. Decimal 36 is 0x24, the same box with the first
    // button as default. Escape answers Cancel where there is such a button, OK where that stands
    // alone, and nothing otherwise.
    const StyleCase cases[] = {
        {0, {kIdOk}, BoxIcon::None, 0, kIdOk},
        {64, {kIdOk}, BoxIcon::Information, 0, kIdOk},
        {48, {kIdOk}, BoxIcon::Warning, 0, kIdOk},
        {0x11, {kIdOk, kIdCancel}, BoxIcon::Error, 0, kIdCancel},
        {0x22, {kIdAbort, kIdRetry, kIdIgnore}, BoxIcon::Question, 0, std::nullopt},
        {0x203, {kIdYes, kIdNo, kIdCancel}, BoxIcon::None, 2, kIdCancel},
        {36, {kIdYes, kIdNo}, BoxIcon::Question, 0, std::nullopt},
        {0x124, {kIdYes, kIdNo}, BoxIcon::Question, 1, std::nullopt},
        {5, {kIdRetry, kIdCancel}, BoxIcon::None, 0, kIdCancel},
        {6, {kIdCancel, kIdTryAgain, kIdContinue}, BoxIcon::None, 0, kIdCancel},
        {0x300, {kIdOk}, BoxIcon::None, 0, kIdOk},            // default beyond the buttons
        {0x0F, {kIdOk}, BoxIcon::None, 0, kIdOk},             // unknown button set
        {0x50, {kIdOk}, BoxIcon::None, 0, kIdOk},             // unknown icon
        {36.9, {kIdYes, kIdNo}, BoxIcon::Question, 0, std::nullopt},  // whole part
        // Any number gives a style word: its whole part's low 32 bits.
        {4294967296.0 + 64, {kIdOk}, BoxIcon::Information, 0, kIdOk},
        {-4294967296.0 + 48, {kIdOk}, BoxIcon::Warning, 0, kIdOk},
        {18446744073709563904.0, {kIdOk}, BoxIcon::None, 0, kIdOk},  // 2^64 + 0x3000
        {1e300, {kIdOk}, BoxIcon::None, 0, kIdOk},
        {-1e300, {kIdOk}, BoxIcon::None, 0, kIdOk},
    };
    for (const StyleCase& c : cases) {
        SCOPED_TRACE(c.style);
        const MessageBoxStyle s = decode_message_box_style(c.style);
        EXPECT_EQ(ids(s), c.buttons);
        EXPECT_EQ(s.icon, c.icon);
        EXPECT_EQ(s.default_button, c.default_button);
        EXPECT_EQ(s.escape_answer, c.escape);
    }
}

}  // namespace
