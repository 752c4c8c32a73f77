#include "rtserver/session/messaging.h"

#include <memory>
#include <variant>

#include "rtserver/runtime/call_trace.h"
#include "runtime/diagnostics.h"
#include "rtserver/session/marshalling.h"
#include "session/session.h"
#include "rtserver/transport/frame.h"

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

namespace {

// A buffer that held a frame larger than this is given back after the send.
constexpr std::size_t kKeptSendBufferCapacity = 64 * 1024;

// Writes a frame with `write` into the session's send buffer and sends it, on behalf of
// the routine whose frame is `rsend`.
// NOTE: the buffer is moved out while in use: a send that fails shows a box, and whatever
// runs meanwhile may send a frame of its own.
template <class Write>
void send_written_frame(trace::CallFrame& rsend, Write write)
{
    Session& session = current_session();
    std::string bytes = std::move(session.send_buffer());
    write(bytes);
    rsend.at(__LINE__ + 1);  // the line of the send, for a failure report
    session.connection().send_frame(bytes);
    if (bytes.capacity() <= kKeptSendBufferCapacity)
        session.send_buffer() = std::move(bytes);
}

// What RSEND shows in a report of a message sent as its elements: (await, the message), the
// message built only when a report asks for it.
template <bool Await>
void describe_send(const void* context, Array& out)
{
    out.emplace_back(Await);
    describe_message(context, out);
}

}  // namespace

void RSEND(bool await, const Value& message, std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RSEND", where, await, message);
    send_written_frame(rt_frame_, [&](std::string& out) {
        encode_message_frame(out, message, await ? frame::kAwaitBit : 0);
    });
}

void describe_message(const void* context, Array& out)
{
    // Long texts are cut before they are copied, as a frame's own arguments are.
    const MessageElements& elements = *static_cast<const MessageElements*>(context);
    auto message = std::make_shared<Array>();
    message->reserve(elements.size());
    for (const Value* element : elements)
        message->push_back(trace::traced_value(*element));
    out.emplace_back(std::move(message));
}

void send_elements(bool await, MessageElements elements, std::source_location called_from)
{
    trace::CallFrame send_frame{"RSEND", __LINE__,
                                {&elements, await ? describe_send<true> : describe_send<false>},
                                called_from};
    send_written_frame(send_frame, [&](std::string& out) {
        encode_elements_frame(out, elements, await ? frame::kAwaitBit : 0);
    });
}

void post_elements(MessageElements elements, std::source_location where)
{
    const trace::CallFrame post_frame{"RPOSTCOMMAND", __LINE__, {&elements, describe_message},
                                      where};
    send_elements(false, elements, std::source_location::current());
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
                                              debug_text_prefix(tid, 80) +
                                              ", which is not registered");
                        });
        return {std::move(frame.message), frame.await(), frame.body_length};
    }
}

Value RRECV(bool& await)
{
    ReceivedMessage received = receive_message();
    await = received.await;
    return std::move(received.message);
}

}  // namespace rt
