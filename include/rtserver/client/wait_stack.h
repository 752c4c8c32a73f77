#pragma once
/// @file
/// The waits of both sides as one stack, innermost on top, mirroring the server's nested
/// session loop:
///   - an awaited command from the server opens a level that the terminal must answer;
///   - an event the terminal reports opens a level that the server answers with "return".
///
/// Replies carry no identifier, so the order is everything:
///   - an answer is sent only while its level is on top; an answer given earlier (the user
///     closed an outer box first) waits until the levels above it have ended;
///   - a "return" from the server ends the top level, which must be one of our events;
///   - an event that the server does not answer (server_events.h) opens no level: it goes
///     out in its turn among the other events and nothing waits for it;
///   - a new event is sent only while the top level is not one of our events (the server is
///     idle or waits for us); otherwise it waits in an outbox, so that its reply cannot be
///     taken for the reply of the event before it;
///   - so every awaited command that arrives while our event is on top was sent from inside
///     that event's handling, except those the server sends before its main loop runs:
///     events are held until then (hold_events).

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rtserver/runtime/value.h"

namespace rt::client {

class WaitStack;

/// The answer to one awaited command. Copies refer to the same wait; answering twice, or
/// after the stack is gone, does nothing.
class Reply {
public:
    /// A reply that answers nothing (for a command the server does not wait for).
    Reply() = default;
    /// The reply to that level of the stack; WaitStack::open_command makes it.
    Reply(std::weak_ptr<WaitStack> stack, std::uint64_t level) : m_stack(std::move(stack)), m_level(level) {}

    /// Answers with ["return", value]; sent once every wait above this one has ended.
    void send(const Value& value) const;
    /// True once send() was called (the answer may still wait to go out), and once the stack
    /// is gone.
    bool answered() const;

private:
    std::weak_ptr<WaitStack> m_stack;
    std::uint64_t m_level = 0;  // 0: a command that awaits nothing
};

/// Receives the server's reply to one of our events.
using EventReplyHandler = std::function<void(const Value& reply)>;

/// The waits of both sides, innermost on top (see the file's description). Make it with
/// std::make_shared: its replies refer to it weakly.
class WaitStack : public std::enable_shared_from_this<WaitStack> {
public:
    /// Sends one message (a posted frame) to the server.
    using Sender = std::function<void(const Array& message)>;
    /// Told when the answer of an awaited command has gone out.
    using AnswerSent = std::function<void(const std::string& command)>;

    /// A stack with no levels that sends through `sender` and tells `answer_sent`, if given.
    WaitStack(Sender sender, AnswerSent answer_sent = {});

    /// The server awaits an answer to `command`; the reply handle answers it.
    Reply open_command(std::string command);
    /// Queues an event message and sends it as soon as the order allows. on_reply is called
    /// with the server's reply; never for an event the server does not answer.
    void report_event(Array message, EventReplyHandler on_reply = {});
    /// A "return" from the server: ends our innermost event. False (and nothing changes)
    /// when the top level is not one of our events.
    [[nodiscard]] bool take_return(const Value& value);

    /// While held, events wait in the outbox. The protocol holds them until the server's main
    /// loop runs: an awaited command sent before the server read our event (as "#RtcMain"
    /// is) would otherwise be taken as nested inside that event.
    void hold_events(bool hold);

    /// Levels waiting, innermost last: "command:NAME" or "event:NAME", for tests and traces.
    std::vector<std::string> levels() const;
    /// Events waiting in the outbox to be sent.
    std::size_t queued_events() const { return m_outbox.size(); }
    /// Our events sent and not yet answered.
    std::size_t events_in_flight() const;
    /// Awaited commands not yet answered (given an answer or not).
    std::size_t commands_waiting() const;

private:
    friend class Reply;
    struct Level {
        std::uint64_t id = 0;
        bool server_waits = false;  // an awaited command; else one of our events
        std::string name;
        std::optional<Value> answer;
        EventReplyHandler on_reply;
    };
    struct QueuedEvent {
        Array message;
        EventReplyHandler on_reply;
        bool awaits_reply = true;  // the server replies to it
    };

    void answer(std::uint64_t level, const Value& value);
    bool answered(std::uint64_t level) const;
    // Sends what the order now allows: ready answers on top, then queued events.
    void flush();

    Sender m_send;
    AnswerSent m_answer_sent;
    std::vector<Level> m_levels;
    std::deque<QueuedEvent> m_outbox;
    std::uint64_t m_next_id = 1;
    bool m_flushing = false;
    bool m_events_held = false;
};

}  // namespace rt::client
