/*
 * Keeps one stack of who waits for whom: a level is either a server command awaiting our answer or
 * an event of ours awaiting the server's return. The public calls change that stack or the outbox
 * and then run flush, which does the sending. Answers leave from the top of the stack down, and
 * events stay in m_outbox while one of ours is on top or while they are held.
 */
#include "rtserver/client/wait_stack.h"

#include <algorithm>

#include "client/server_events.h"

namespace rt::client {

namespace {

// "lclick" for ["event:lclick", ...].
std::string event_name(const Array& message)
{
    if (message.empty() || !message[0].is_string())
        return {};
    return std::string(rt::event_of_message(message[0].string()));
}

// The level with that id; null when it has ended. Levels are pushed with growing ids and
// leave from the top, so they stay in id order.
template <class Levels>
auto* find_level(Levels& levels, std::uint64_t id)
{
    const auto it = std::lower_bound(levels.begin(), levels.end(), id,
                                     [](const auto& level, std::uint64_t wanted) { return level.id < wanted; });
    // lower_bound finds the first id not below the wanted one, so it must still be compared: with
    // levels 1 and 4, a search for 3 lands on 4 and gives null.
    return it != levels.end() && it->id == id ? &*it : nullptr;
}

}  // namespace

void Reply::send(const Value& value) const
{
    if (auto stack = m_stack.lock())
        stack->answer(m_level, value);
}

bool Reply::answered() const
{
    auto stack = m_stack.lock();
    // A stack that is gone counts as answered, and send then does nothing.
    return !stack || stack->answered(m_level);
}

WaitStack::WaitStack(Sender sender, AnswerSent answer_sent)
    : m_send(std::move(sender)), m_answer_sent(std::move(answer_sent))
{
}

Reply WaitStack::open_command(std::string command)
{
    Level level;
    level.id = m_next_id++;
    level.server_waits = true;
    level.name = std::move(command);
    m_levels.push_back(std::move(level));
    // Made before flush, which may push an event level, so that back() would no longer be this
    // command.
    const Reply reply(weak_from_this(), m_levels.back().id);
    flush();  // the server waits for us now: events held back may go
    return reply;
}

void WaitStack::report_event(Array message, EventReplyHandler on_reply)
{
    const bool awaits_reply = server_answers(event_name(message));
    m_outbox.push_back({std::move(message), awaits_reply ? std::move(on_reply) : EventReplyHandler(),
                        awaits_reply});
    flush();
}

bool WaitStack::take_return(const Value& value)
{
    if (m_levels.empty() || m_levels.back().server_waits)
        return false;
    // The level is popped before its handler runs, so events the handler reports are not blocked
    // by it.
    EventReplyHandler handler = std::move(m_levels.back().on_reply);
    m_levels.pop_back();
    if (handler)
        handler(value);
    flush();
    return true;
}

void WaitStack::answer(std::uint64_t level, const Value& value)
{
    const auto found = find_level(m_levels, level);
    // The first answer wins; a second one, or one for a level that has ended, is dropped.
    if (!found || found->answer)
        return;
    found->answer = value;
    flush();
}

bool WaitStack::answered(std::uint64_t level) const
{
    const auto found = find_level(m_levels, level);
    return !found || found->answer.has_value();
}

void WaitStack::flush()
{
    // Sending can reach back here (a reply handler reports a further event): the loop
    // below picks that up, so a nested call only queues.
    if (m_flushing)
        return;
    m_flushing = true;
    for (;;) {
        // With command 1 open and event 2 above it, an answer to 1 is stored but not sent.
        // take_return pops 2, and its flush then sends the answer.
        if (!m_levels.empty() && m_levels.back().server_waits && m_levels.back().answer) {
            Level done = std::move(m_levels.back());
            m_levels.pop_back();
            m_send(Array{Value(rt::kReturnMessage), *done.answer});
            if (m_answer_sent)
                m_answer_sent(done.name);
            continue;
        }
        const bool our_event_on_top = !m_levels.empty() && !m_levels.back().server_waits;
        if (!m_outbox.empty() && !our_event_on_top && !m_events_held) {
            QueuedEvent event = std::move(m_outbox.front());
            m_outbox.pop_front();
            if (!event.awaits_reply) {
                m_send(event.message);
                continue;
            }
            Level level;
            level.id = m_next_id++;
            level.name = event_name(event.message);
            level.on_reply = std::move(event.on_reply);
            // Pushed before sending, so that a return arriving during m_send finds its level.
            m_levels.push_back(std::move(level));
            m_send(event.message);
            continue;
        }
        break;
    }
    m_flushing = false;
}

void WaitStack::hold_events(bool hold)
{
    m_events_held = hold;
    flush();
}

std::vector<std::string> WaitStack::levels() const
{
    std::vector<std::string> out;
    for (const Level& l : m_levels)
        out.push_back((l.server_waits ? "command:" : "event:") + l.name);
    return out;
}

std::size_t WaitStack::events_in_flight() const
{
    return static_cast<std::size_t>(
        std::count_if(m_levels.begin(), m_levels.end(), [](const Level& l) { return !l.server_waits; }));
}

std::size_t WaitStack::commands_waiting() const
{
    return m_levels.size() - events_in_flight();
}

}  // namespace rt::client
