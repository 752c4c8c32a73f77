/*
 * Wraps the window manager's calls for callers that hold windows as plain WindowHandle numbers and
 * text as windows-1257 bytes. Window text passes through wide() to the W calls, while
 * register_class() hands its class name to the A call as bytes. No state is kept here: each
 * function converts its handles, makes its call and returns, and the void ones drop the system's
 * result.
 */
#include "platform/local_windows.h"

#include <string>

#include <windows.h>

namespace platform::local_windows {

namespace {

// The windows-1257 bytes as UTF-16.
std::wstring wide(std::string_view text)
{
    constexpr UINT kBaltic = 1257;
    // MultiByteToWideChar treats a length of zero as an error, so empty text is answered before
    // it.
    if (text.empty())
        return {};
    // The first call only measures. Because the length is given explicitly, the size has no
    // terminating NUL; the wstring adds its own.
    const int size = MultiByteToWideChar(kBaltic, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(kBaltic, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

HWND handle(WindowHandle window)
{
    return reinterpret_cast<HWND>(window);
}

}  // namespace

bool has_local_windows()
{
    return true;
}

bool register_class(const WindowClass& c)
{
    const std::string name(c.name);
    WNDCLASSA wc{};
    wc.style = c.style;
    wc.lpfnWndProc = reinterpret_cast<WNDPROC>(c.procedure);
    wc.hInstance = reinterpret_cast<HINSTANCE>(c.instance);
    // A null instance selects the system's own icons and cursors by number, such as 32512 for
    // IDI_APPLICATION.
    wc.hIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(c.icon));
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(c.cursor));
    // This is a colour index plus one in place of a brush handle: COLOR_MENU, 4, is passed as 5.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(c.background));
    wc.lpszClassName = name.c_str();
    return RegisterClassA(&wc) != 0;
}

WindowHandle create_window(const WindowSpec& s)
{
    const std::wstring class_name = wide(s.class_name), text = wide(s.text);
    // The menu parameter doubles as the control id when the style makes a child window;
    // dialog_item() finds the control by that id.
    const HWND window = CreateWindowExW(
        s.ex_style, class_name.c_str(), text.c_str(), s.style, s.left, s.top, s.width, s.height,
        handle(s.parent), reinterpret_cast<HMENU>(static_cast<INT_PTR>(s.id)),
        reinterpret_cast<HINSTANCE>(s.instance), nullptr);
    return reinterpret_cast<WindowHandle>(window);
}

bool is_window(WindowHandle window)
{
    return window && IsWindow(handle(window));
}

void show_window(WindowHandle window, int command)
{
    ShowWindow(handle(window), command);
}

void update_window(WindowHandle window)
{
    UpdateWindow(handle(window));
}

void destroy_window(WindowHandle window)
{
    DestroyWindow(handle(window));
}

void set_window_text(WindowHandle window, std::string_view text)
{
    SetWindowTextW(handle(window), wide(text).c_str());
}

void enable_window(WindowHandle window, bool enable)
{
    EnableWindow(handle(window), enable);
}

void move_window(WindowHandle window, int left, int top, int width, int height, bool repaint)
{
    MoveWindow(handle(window), left, top, width, height, repaint);
}

void set_focus(WindowHandle window)
{
    SetFocus(handle(window));
}

WindowHandle dialog_item(WindowHandle dialog, int id)
{
    return reinterpret_cast<WindowHandle>(GetDlgItem(handle(dialog), id));
}

std::intptr_t send_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                           std::intptr_t lparam)
{
    return SendMessageW(handle(window), message, wparam, lparam);
}

std::uintptr_t stock_object(int number)
{
    return reinterpret_cast<std::uintptr_t>(GetStockObject(number));
}

bool next_dialog_message(WindowHandle dialog)
{
    MSG msg;
    // GetMessageW gives 0 for WM_QUIT and -1 on failure; both end the caller's loop.
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0)
        return false;
    // IsDialogMessageW dispatches what it takes, so dispatching that message again would handle it
    // twice.
    if (!IsDialogMessageW(handle(dialog), &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

}  // namespace platform::local_windows
