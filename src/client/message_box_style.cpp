/*
 * Splits the style number of a message box into its bit fields and turns them into buttons, an
 * icon, a default button and the answer for Esc. Unknown button sets become a lone OK, and unknown
 * icon bits give no icon.
 */
#include "rtserver/client/message_box_style.h"

#include <cmath>
#include <cstdint>

namespace rt::client {

namespace {

constexpr std::uint32_t kIconMask = 0xF0;

constexpr BoxButton kOk{kIdOk, "OK"};
constexpr BoxButton kCancel{kIdCancel, "Cancel"};
constexpr BoxButton kAbort{kIdAbort, "&Abort"};
constexpr BoxButton kRetry{kIdRetry, "&Retry"};
constexpr BoxButton kIgnore{kIdIgnore, "&Ignore"};
constexpr BoxButton kYes{kIdYes, "&Yes"};
constexpr BoxButton kNo{kIdNo, "&No"};
constexpr BoxButton kTryAgain{kIdTryAgain, "&Try Again"};
constexpr BoxButton kContinue{kIdContinue, "&Continue"};

std::vector<BoxButton> buttons_of(std::uint32_t set)
{
    switch (set) {
    case kMbOkCancel: return {kOk, kCancel};
    case kMbAbortRetryIgnore: return {kAbort, kRetry, kIgnore};
    case kMbYesNoCancel: return {kYes, kNo, kCancel};
    case kMbYesNo: return {kYes, kNo};
    case kMbRetryCancel: return {kRetry, kCancel};
    case kMbCancelTryContinue: return {kCancel, kTryAgain, kContinue};
    default: return {kOk};
    }
}

BoxIcon icon_of(std::uint32_t bits)
{
    switch (bits) {
    case kMbIconError: return BoxIcon::Error;
    case kMbIconQuestion: return BoxIcon::Question;
    case kMbIconWarning: return BoxIcon::Warning;
    case kMbIconInformation: return BoxIcon::Information;
    default: return BoxIcon::None;
    }
}

}  // namespace

MessageBoxStyle decode_message_box_style(double style)
{
    // The style word is the whole number's low 32 bits, for any number the server sends.
    constexpr double kWordRange = 4294967296.0;
    // Reducing the number first keeps the cast below in range, as converting an out-of-range
    // double is undefined. -1 stays -1 here and becomes 4294967295 below; NaN and infinities count
    // as 0.
    double word = std::isfinite(style) ? std::fmod(std::trunc(style), kWordRange) : 0;
    if (word < 0)
        word += kWordRange;
    const auto bits = static_cast<std::uint32_t>(word);
    MessageBoxStyle decoded;
    decoded.buttons = buttons_of(bits & win32::kMbButtonSetMask);
    decoded.icon = icon_of(bits & kIconMask);
    const std::size_t wanted = (bits & win32::kMbDefaultButtonMask) >> win32::kMbDefaultButtonShift;
    // The index counts from 0. A third default button on a Yes/No box gives 2, which is not below
    // 2, so the first button is taken.
    decoded.default_button = wanted < decoded.buttons.size() ? wanted : 0;
    for (const BoxButton& b : decoded.buttons) {
        if (b.id == kIdCancel)
            decoded.escape_answer = kIdCancel;
    }
    // The only one-button set is the lone OK, so Esc answers OK there. Sets of several buttons
    // without Cancel, such as Yes/No, keep the initial escape_answer.
    if (decoded.buttons.size() == 1)
        decoded.escape_answer = kIdOk;
    return decoded;
}

}  // namespace rt::client
