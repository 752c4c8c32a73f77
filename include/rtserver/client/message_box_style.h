#pragma once
/// @file
/// Windows message box styles as a terminal shows them: which buttons in which order, which
/// icon, which button is the default, and what Esc (or the window's close button) answers.
/// Answers are Windows button ids. Behaviour follows the Windows box: Esc answers Cancel
/// where there is a Cancel button, OK in a box with only OK, and does nothing otherwise.
///
///     const MessageBoxStyle style = decode_message_box_style(rt::kMbYesNoQuestion);
///     // style.buttons: Yes (kIdYes), No (kIdNo); style.icon: BoxIcon::Question

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "rtserver/wire.h"

namespace rt::client {

// The button ids of rtserver/wire.h, the answers of a message box, under rt::client too.
using rt::kIdAbort;
using rt::kIdCancel;
using rt::kIdContinue;
using rt::kIdIgnore;
using rt::kIdNo;
using rt::kIdOk;
using rt::kIdRetry;
using rt::kIdTryAgain;
using rt::kIdYes;

/// The icon a box shows.
enum class BoxIcon {
    None,         ///< no icon
    Error,        ///< a stop sign (kMbIconError)
    Question,     ///< a question mark (kMbIconQuestion)
    Warning,      ///< an exclamation mark (kMbIconWarning)
    Information,  ///< an "i" (kMbIconInformation)
};

/// One button of a box.
struct BoxButton {
    int id;                    ///< the answer when it is pressed (kIdOk ...)
    std::string_view caption;  ///< with "&" before the access key
};

/// A decoded style: what the box shows and how it answers.
struct MessageBoxStyle {
    std::vector<BoxButton> buttons;    ///< left to right
    BoxIcon icon = BoxIcon::None;      ///< the icon beside the text
    std::size_t default_button = 0;    ///< index into buttons
    std::optional<int> escape_answer;  ///< nothing: Esc and the close button do nothing
};

/// Decodes a style number (its whole part; bits 0-3 the buttons, 4-7 the icon, 8-11 the
/// default button). Unknown button sets show OK, unknown icons none, and a default beyond
/// the last button falls back to the first, as Windows does.
MessageBoxStyle decode_message_box_style(double style);

}  // namespace rt::client
