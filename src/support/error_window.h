#pragma once
// The error window that shows a final error's report ("Klaida"), offers to mail it
// (ERRORSEND, error_mailer.h) and closes with its OK button.
//
// Its procedure is ERRDLGPROC, made a window procedure once per process by MAKEWNDPROC
// (window_procedure.h), for the class "ZELM32ErrWindowClass". The window has no system menu,
// so no close button: OK closes it. Send mails the report once; its button then stays
// disabled and the status line tells the outcome. Each window shows and mails its own report.
//
// Texts are windows-1257 bytes and are shown converted from that code page; the log and the
// mail keep the bytes. Where the platform has no local windows (the POSIX build), the console
// stand-in of the message box shows the report instead (caption "Klaida"), and under Wine
// without a display the window cannot be created and showing returns at once.

#include <cstdint>
#include <functional>
#include <string>

#include "rtserver/platform/win32_codes.h"
#include "rtserver/runtime/value.h"

namespace rt::support {

using ErrorWindow = std::function<void(const std::string& report)>;

// Shows the report and returns once the window has been closed (or could not be created).
void show_error_window(const std::string& report);

// Replaces the window (tests record the reports instead); returns the previous one. An
// empty function restores the standard window.
ErrorWindow set_error_window(ErrorWindow window);

// The error window's message handling, for the window, message, wParam and lParam of one
// message, with the window's report; the result is DefWindowProcA's for the same message.
Value ERRDLGPROC(const Value& window, const Value& message, const Value& wparam,
                 const Value& lparam, const std::string& report);

namespace error_window {
inline constexpr const char* kClassName = "ZELM32ErrWindowClass";
inline constexpr const char* kTitle = "Klaida";
// Popup with a caption and a sizing frame, no system menu, and the class's own bit 4.
inline constexpr std::uint32_t kStyle =
    win32::kWsPopup | win32::kWsThickFrame | win32::kWsCaption | 4;
inline constexpr int kLeft = 250, kTop = 150, kWidth = 480, kHeight = 300;

inline constexpr int kMessageId = 99;
inline constexpr int kStatusId = 100;
inline constexpr int kReportId = 101;
inline constexpr int kOkId = 102;
inline constexpr int kSendId = 103;

// The texts, windows-1257.
inline constexpr const char* kMessage = "\xC1vyko klaida. Informacija i\xF0saugota faile 'KLAIDOS.LOG'";
inline constexpr const char* kOkText = "&OK";
inline constexpr const char* kSendText = "&Si\xF8sti";
inline constexpr const char* kSending = "Siun\xE8iu klaidas...";
inline constexpr const char* kSent = "Nusi\xF8sta s\xEBkmingai";
inline constexpr const char* kSendFailed = "Siuntimo klaida: ";
}  // namespace error_window

}  // namespace rt::support
