#pragma once
// Acting as the user on the terminal's own widgets, for the screenshot tour and the tests:
// finding windows and boxes, choosing menu items, pressing buttons, clicking and closing,
// each through the same Qt path a person's input takes. Every wait has a time limit.

#include <functional>

#include <QString>

class QAction;
class QMainWindow;
class QWidget;

namespace terminal {

class WindowsMessageBox;

namespace automation {

inline constexpr int kWaitMs = 15000;

// Processes events until the condition holds; false when the time ran out first.
bool wait_until(const std::function<bool()>& condition, int timeout_ms = kWaitMs);

// The visible window (top-level or MDI child) whose title starts with the text.
QWidget* find_window(const QString& title_prefix);
// The topmost visible message box whose text starts with the text.
WindowsMessageBox* find_message_box(const QString& text_prefix = {});

// The menu item with this caption (accelerators left out); null when the window has none.
QAction* find_menu_item(QMainWindow* window, const QString& caption);
// Triggers the menu item with this caption; false when the window has none.
bool choose_menu_item(QMainWindow* window, const QString& caption);
// Clicks the visible push button with this caption inside the window; false when none.
bool press_button(QWidget* window, const QString& caption);
// A left click on the widget at the point given (a press and a release).
void click(QWidget* widget, int x = 8, int y = 8);
// The window's close button.
void request_close(QWidget* window);
// A picture of the window as drawn; false when it cannot be written.
bool save_picture(QWidget* window, const QString& path);

}  // namespace automation
}  // namespace terminal
