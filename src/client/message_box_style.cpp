#include "client/message_box_style.h"

#include <cmath>
#include <cstdint>

namespace rt::client {

namespace {

constexpr std::uint32_t kButtonsMask = 0x0F;
constexpr std::uint32_t kIconMask = 0xF0;
constexpr std::uint32_t kDefaultMask = 0xF00;
constexpr int kDefaultShift = 8;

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
    case 1: return {kOk, kCancel};
    case 2: return {kAbort, kRetry, kIgnore};
    case 3: return {kYes, kNo, kCancel};
    case 4: return {kYes, kNo};
    case 5: return {kRetry, kCancel};
    case 6: return {kCancel, kTryAgain, kContinue};
    default: return {kOk};
    }
}

BoxIcon icon_of(std::uint32_t bits)
{
    switch (bits) {
    case 0x10: return BoxIcon::Error;
    case 0x20: return BoxIcon::Question;
    case 0x30: return BoxIcon::Warning;
    case 0x40: return BoxIcon::Information;
    default: return BoxIcon::None;
    }
}

}  // namespace

MessageBoxStyle decode_message_box_style(double style)
{
    const double whole = std::isfinite(style) ? std::trunc(style) : 0;
    const auto bits = static_cast<std::uint32_t>(static_cast<std::int64_t>(whole));
    MessageBoxStyle decoded;
    decoded.buttons = buttons_of(bits & kButtonsMask);
    decoded.icon = icon_of(bits & kIconMask);
    const std::size_t wanted = (bits & kDefaultMask) >> kDefaultShift;
    decoded.default_button = wanted < decoded.buttons.size() ? wanted : 0;
    for (const BoxButton& b : decoded.buttons) {
        if (b.id == kIdCancel)
            decoded.escape_answer = kIdCancel;
    }
    if (decoded.buttons.size() == 1)
        decoded.escape_answer = kIdOk;
    return decoded;
}

}  // namespace rt::client
