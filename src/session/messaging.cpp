#include "session/messaging.h"

#include <variant>

#include "runtime/call_trace.h"
#include "runtime/diagnostics.h"
#include "session/marshalling.h"
#include "session/session.h"
#include "transport/frame.h"

namespace rt {

bool RACCEPT(const Value& port)
{
    return current_session().connection().accept(port);
}

bool RCONNECT(const Value& address)
{
    return current_session().connection().connect(address);
}

void RDISCONNECT()
{
    current_session().connection().disconnect();
}

bool connected()
{
    return current_session().connection().is_open();
}

void RSEND(bool await, const Value& message, std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RSEND", where, await, message);
    const std::string bytes = encode_message_frame(message, await ? frame::kAwaitBit : 0);
    RT_LINE();
    current_session().connection().send_frame(bytes);
}

void post_message(Value message, std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RPOSTCOMMAND", where, message);
    RSEND(false, message);
}

ReceivedMessage receive_message()
{
    RT_ROUTINE("RRECV");
    Session& session = current_session();
    for (;;) {
        RT_LINE();
        frame::FrameReader::Result result = session.connection().receive_frame();
        if (auto* end = std::get_if<frame::FrameReader::StreamEnd>(&result))
            throw SessionLost{end->reason};  // the entry notes why the session ended
        if (auto* dropped = std::get_if<frame::FrameReader::DroppedFrame>(&result)) {
            note("rrecv", "dropped " + dropped->reason);
            continue;
        }
        auto& frame = std::get<frame::FrameReader::Frame>(result);
        tids_to_objects(frame.message, frame.flags, session.registry(),
                        [](std::size_t k, const Value& tid) {
                            note("rrecv", "element " + std::to_string(k) + " names TID " +
                                              debug_text(tid) + ", which is not registered");
                        });
        return {std::move(frame.message), frame.await()};
    }
}

Value RRECV(bool& await)
{
    ReceivedMessage received = receive_message();
    await = received.await;
    return std::move(received.message);
}

}  // namespace rt
