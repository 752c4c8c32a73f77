#pragma once
// The error window that shows a final error's report.
//
// FIXME: until the library's own error window lands, the report is shown through the local
// message box (platform/message_box.h): caption "Klaida", error icon.

#include <functional>
#include <string>

namespace rt::support {

using ErrorWindow = std::function<void(const std::string& report)>;

// Shows the report and returns once the window has been closed.
void show_error_window(const std::string& report);

// Replaces the window (tests record the reports instead); returns the previous one. An
// empty function restores the standard window.
ErrorWindow set_error_window(ErrorWindow window);

}  // namespace rt::support
