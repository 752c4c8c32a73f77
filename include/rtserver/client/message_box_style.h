#pragma once
// Windows message box styles as a terminal shows them: which buttons in which order, which
// icon, which button is the default, and what Esc (or the window's close button) answers.
// Answers are Windows button ids. Behaviour follows the Windows box: Esc answers Cancel
// where there is a Cancel button, OK in a box with only OK, and does nothing otherwise.

#include <optional>
#include <string_view>
#include <vector>

#include "rtserver/platform/win32_codes.h"

namespace rt::client {

// Windows button ids, the answers of a message box.
using win32::kIdAbort;
using win32::kIdCancel;
using win32::kIdContinue;
using win32::kIdIgnore;
using win32::kIdNo;
using win32::kIdOk;
using win32::kIdRetry;
using win32::kIdTryAgain;
using win32::kIdYes;

enum class BoxIcon { None, Error, Question, Warning, Information };

struct BoxButton {
    int id;
    std::string_view caption;  // with "&" before the access key
};

struct MessageBoxStyle {
    std::vector<BoxButton> buttons;    // left to right
    BoxIcon icon = BoxIcon::None;
    std::size_t default_button = 0;    // index into buttons
    std::optional<int> escape_answer;  // nothing: Esc and the close button do nothing
};

// Decodes a style number (its whole part; bits 0-3 the buttons, 4-7 the icon, 8-11 the
// default button). Unknown button sets show OK, unknown icons none, and a default beyond
// the last button falls back to the first, as Windows does.
MessageBoxStyle decode_message_box_style(double style);

}  // namespace rt::client
