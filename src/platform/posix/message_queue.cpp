/*
 * Leaves both calls without effect: nothing is drained and every post is refused.
 */
#include "platform/message_queue.h"

namespace platform {

std::size_t drain_message_queue()
{
    return 0;
}

bool post_thread_message(unsigned)
{
    return false;
}

}  // namespace platform
