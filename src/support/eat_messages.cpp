// EATMESSAGES: drain this thread's window-message queue.

#include "support/eat_messages.h"

#include "platform/message_queue.h"

namespace rt {

Value EATMESSAGES()
{
    platform::drain_message_queue();
    return {};
}

}  // namespace rt
