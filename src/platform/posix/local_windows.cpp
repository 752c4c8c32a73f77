#include "platform/local_windows.h"

namespace platform::local_windows {

// NOTE: the POSIX build has no local windows; its local windows are console stand-ins
// (platform/message_box.h), and these calls are never reached with a window.

bool has_local_windows()
{
    return false;
}

bool register_class(const WindowClass&)
{
    return false;
}

WindowHandle create_window(const WindowSpec&)
{
    return 0;
}

bool is_window(WindowHandle)
{
    return false;
}

void show_window(WindowHandle, int) {}
void update_window(WindowHandle) {}
void destroy_window(WindowHandle) {}
void set_window_text(WindowHandle, std::string_view) {}
void enable_window(WindowHandle, bool) {}
void move_window(WindowHandle, int, int, int, int, bool) {}
void set_focus(WindowHandle) {}

WindowHandle dialog_item(WindowHandle, int)
{
    return 0;
}

std::intptr_t send_message(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t)
{
    return 0;
}

std::uintptr_t stock_object(int)
{
    return 0;
}

bool next_dialog_message(WindowHandle)
{
    return false;
}

}  // namespace platform::local_windows
