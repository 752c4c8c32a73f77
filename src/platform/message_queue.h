#pragma once
// The calling thread's window-message queue. Only Windows has one; elsewhere the queue is
// always empty.

#include <cstddef>

namespace platform {

// Removes and dispatches every waiting message (PeekMessage for all windows and messages,
// then TranslateMessage and DispatchMessage), a quit message like any other; never waits.
// Returns how many messages it handled. Window procedures of this thread run inside it.
std::size_t drain_message_queue();

// Posts a message without a window to this thread's queue; false when there is no queue.
// Lets callers (and tests) wake a drain.
bool post_thread_message(unsigned message);

}  // namespace platform
