// EATMESSAGES: drain this thread's window-message queue.

#include "platform/message_queue.h"
#include "support/miscprg.h"

namespace rt {

Value EATMESSAGES()
{
    platform::drain_message_queue();
    return {};
}

}  // namespace rt
