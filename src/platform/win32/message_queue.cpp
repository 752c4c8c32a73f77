/*
 * Dispatches the calling thread's waiting messages without blocking, and posts messages to that
 * same thread.
 */
#include "platform/message_queue.h"

#include <windows.h>

namespace platform {

std::size_t drain_message_queue()
{
    std::size_t handled = 0;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        ++handled;
    }
    return handled;
}

bool post_thread_message(unsigned message)
{
    // The message has no window, so DispatchMessageA delivers it to no procedure.
    return PostThreadMessageA(GetCurrentThreadId(), message, 0, 0) != 0;
}

}  // namespace platform
