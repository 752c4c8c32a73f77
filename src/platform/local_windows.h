#pragma once
// Local windows of the program's own desktop: thin calls, one per Win32 function, for the
// support library's error window. Texts are windows-1257 bytes: they are shown through the
// wide-character calls after conversion from code page 1257, whatever the system's ANSI code
// page (Wine's is 1252, as is that of many Windows systems). Styles, messages and resource
// numbers are Windows numbers (platform/win32_codes.h).
//
// Elsewhere than on Windows there are no local windows: has_local_windows() is false, no
// window is ever created, and every call on a window does nothing.

#include <cstdint>
#include <string_view>

#include "rtserver/platform/native_layer.h"
#include "platform/window_procedures.h"

namespace platform::local_windows {

using WindowHandle = std::uintptr_t;

bool has_local_windows();

struct WindowClass {
    std::string_view name;
    std::uint32_t style = 0;
    window_procedures::Address procedure = 0;  // an ANSI window procedure
    native_layer::Handle instance = 0;
    int icon = 0;        // a system icon's number (LoadIcon with no instance)
    int cursor = 0;      // a system cursor's number (LoadCursor with no instance)
    int background = 0;  // a system colour number plus one
};
// RegisterClassA; false when it fails.
bool register_class(const WindowClass& window_class);

struct WindowSpec {
    std::uint32_t ex_style = 0;
    std::string_view class_name;
    std::string_view text;  // windows-1257
    std::uint32_t style = 0;
    int left = 0, top = 0, width = 0, height = 0;
    WindowHandle parent = 0;
    int id = 0;  // a child window's identifier
    native_layer::Handle instance = 0;
};
// CreateWindowExW; 0 when the window cannot be created (under Wine without a display, say).
WindowHandle create_window(const WindowSpec& spec);

bool is_window(WindowHandle window);
void show_window(WindowHandle window, int command);
void update_window(WindowHandle window);
void destroy_window(WindowHandle window);
void set_window_text(WindowHandle window, std::string_view text);
void enable_window(WindowHandle window, bool enable);
void move_window(WindowHandle window, int left, int top, int width, int height, bool repaint);
void set_focus(WindowHandle window);
WindowHandle dialog_item(WindowHandle dialog, int id);
std::intptr_t send_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                           std::intptr_t lparam);
// GetStockObject.
std::uintptr_t stock_object(int number);

// One turn of a dialog's message loop: waits for the thread's next message (GetMessage for
// every window), offers it to the dialog's keyboard handling (IsDialogMessage) and
// translates and dispatches what that leaves. False on the quit message.
bool next_dialog_message(WindowHandle dialog);

}  // namespace platform::local_windows
