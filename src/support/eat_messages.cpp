// EATMESSAGES: drain this thread's window-message queue.

#include "rtserver/support/eat_messages.h"

#include "platform/message_queue.h"
#include "support/window_procedure.h"

namespace rt {

Value EATMESSAGES()
{
    platform::drain_message_queue();
    support::rethrow_window_procedure_exception();
    return {};
}

}  // namespace rt
