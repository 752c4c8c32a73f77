#include "rtserver/client/terminal_protocol.h"

#include <vector>

#include "client/frame_trace.h"
#include "client/menu_description.h"
#include "rtserver/transport/frame.h"
#include "rtserver/wire.h"

namespace rt::client {

namespace {

std::string name_of(const Array& message)
{
    return !message.empty() && message[0].is_string() ? message[0].string() : std::string();
}

// The object that element k (from 1) resolved to, when it is one of the wanted kinds.
TerminalObjectRef object_at(const Array& message, std::size_t k)
{
    return k <= message.size() ? as_terminal_object(message[k - 1]) : nullptr;
}

// A missing element reads as nil, so optional arguments at the end need no length check. k must be
// at least 1: 0 would pass the size test and index before the start.
Value element(const Array& message, std::size_t k)
{
    return k <= message.size() ? message[k - 1] : Value();
}

// The events a misspelt name was meant to be, quoted: "lclick", "close", "command".
std::string known_event_list()
{
    std::string list;
    for (std::string_view known : kKnownEvents) {
        if (!list.empty())
            list += ", ";
        list.append("\"").append(known).append("\"");
    }
    return list;
}

}  // namespace

TerminalProtocol::TerminalProtocol(Display& display, Writer writer)
    : m_display(display), m_writer(std::move(writer))
{
    // The server reads events only in its main loop (or in waits inside it).
    m_waits = std::make_shared<WaitStack>(
        [this](const Array& message) { send(message); },
        [this](const std::string& command) {
            if (command == kMainLoopCommand) {
                m_main_answered = true;
                m_display.main_loop_ended();
            }
        });
    m_waits->hold_events(true);
}

TerminalProtocol::~TerminalProtocol() = default;

void TerminalProtocol::feed(std::string_view bytes)
{
    m_reader.feed(bytes);
}

void TerminalProtocol::process()
{
    // A display call may call process() again. Without the flag that inner call would carry out a
    // later frame while the current one is half done.
    if (m_processing || m_state != State::Running)
        return;
    m_processing = true;
    for (;;) {
        frame::FrameReader::Result result = m_reader.next();
        // The ordinary way out of the loop: the next feed() and process() go on from here.
        if (std::holds_alternative<frame::FrameReader::NeedBytes>(result))
            break;
        if (auto* frame = std::get_if<frame::FrameReader::Frame>(&result)) {
            if (m_tracer)  // a frame's trace text can be four times its size
                trace(trace_line(Direction::FromServer, frame->flags, frame->message));
            handle(*frame);
            continue;
        }
        // A dropped frame costs only itself and reading goes on, while a StreamEnd is final and
        // makes the state Lost.
        if (auto* dropped = std::get_if<frame::FrameReader::DroppedFrame>(&result)) {
            trace(trace_problem(Direction::FromServer, "dropped: " + dropped->reason));
            m_display.problem("bad frame skipped: " + dropped->reason);
            continue;
        }
        const auto& end = std::get<frame::FrameReader::StreamEnd>(result);
        trace(trace_problem(Direction::FromServer, "stream ends: " + end.reason));
        m_state = State::Lost;
        m_lost_reason = end.reason;
        break;
    }
    m_processing = false;
}

void TerminalProtocol::connection_closed(const std::string& reason)
{
    // The first outcome stands, so a close that follows a broken stream does not replace its
    // reason.
    if (m_state != State::Running)
        return;
    // After the main loop is answered a close is expected: even one that comes with an error
    // counts as Ended, and the reason is dropped.
    if (m_main_answered) {
        m_state = State::Ended;
        return;
    }
    m_state = State::Lost;
    m_lost_reason = reason.empty() ? "the server closed the connection" : reason;
}

void TerminalProtocol::handle(const frame::FrameReader::Frame& frame)
{
    // Read before any check, because the bit belongs to the frame: a message too malformed to have
    // a name still gets its nil.
    const bool await = frame.await();
    if (!frame.message.is_array() || frame.message.array().empty() ||
        !frame.message.array()[0].is_string()) {
        refuse({}, await,
               "a message that is not an array with a name: " + trace_value_prefix(frame.message, 80));
        return;
    }
    const Array& raw = frame.message.array();
    auto resolved = m_objects.resolve(frame.flags, raw);
    if (auto* refusal = std::get_if<Refusal>(&resolved)) {
        // The unresolved message is passed on, as there is no resolved one; refuse() needs only
        // its name.
        refuse(raw, await, refusal->reason);
        return;
    }
    carry_out(std::get<Array>(resolved), await);
}

void TerminalProtocol::carry_out(const Array& message, bool await)
{
    const std::string name = name_of(message);

    if (name == kReturnMessage) {
        if (!m_waits->take_return(element(message, 2)))
            m_display.problem("a \"return\" that answers no event of this terminal was skipped");
        return;
    }

    if (std::optional<ObjectKind> kind = kind_of_creation(name)) {
        auto created = m_objects.create(*kind, message);
        if (auto* refusal = std::get_if<Refusal>(&created)) {
            refuse(message, await, refusal->reason);
            return;
        }
        m_display.created(std::get<TerminalObjectRef>(created));
    } else if (name == kMainLoopCommand) {
        if (!await) {
            refuse(message, await, "the main loop command must await its answer");
            return;
        }
        if (m_main_waiting) {
            refuse(message, await, "the main loop is already running");
            return;
        }
        m_main_waiting = true;
        m_main_reply = m_waits->open_command(name);
        m_waits->hold_events(false);
        end_main_loop_if_no_frame();
        return;
    } else {
        const TerminalObjectRef target = object_at(message, 2);
        if (!target) {
            refuse(message, await, "element 2 is not an object of this terminal");
            return;
        }
        if (name == commands::kRegisterEvent) {
            const Value event = element(message, 3);
            if (!event.is_string()) {
                refuse(message, await, "the event name is not a string");
                return;
            }
            // NOTE: a name the server does not know (a misspelt one) is still registered,
            // as the server asked: the report is what tells why its callback never runs.
            if (!is_known_event(event.string()))
                m_display.problem("\"RegisterEvent\" of " + trace_text_prefix(event.string(), 80) +
                                  ", which is no event the server answers (" +
                                  known_event_list() + "): registered all the same");
            target->register_event(event.string());
            m_display.event_registered(target, event.string());
        } else if (name == commands::kShow) {
            const bool visible = !(element(message, 3).is_logical() && !element(message, 3).logical());
            target->set_shown(visible);
            m_display.shown(target, visible);
        } else if (name == commands::kDestroy) {
            m_display.taken_away(m_objects.take_away(target));
            m_display.destroyed(target);
            end_main_loop_if_no_frame();
        } else if (name == commands::kAdd) {
            const TerminalObjectRef child = object_at(message, 3);
            if (!is_container(target->kind()) || !child) {
                refuse(message, await, "\"Add\" needs a container that takes children and an object");
                return;
            }
            if (is_window(child->kind())) {
                refuse(message, await, "a window opens by itself and is not added to a container");
                return;
            }
            // NOTE: a container inside its own child would make the windows their own
            // ancestors on the screen; every walk up the tree would go round for ever.
            if (m_objects.is_above_or_same(*child, *target)) {
                refuse(message, await, "the child is the container or holds it");
                return;
            }
            AddedChild added{child, element(message, 4), element(message, 5), element(message, 6)};
            target->add_child(added);
            m_display.added(target, added);
        } else if (name == commands::kSetMenu) {
            const MenuParse menu = parse_menu(element(message, 3));
            if (target->kind() != ObjectKind::FrameWindow || !menu.error.empty()) {
                refuse(message, await,
                       menu.error.empty() ? "only a frame window has a menu" : menu.error);
                return;
            }
            target->set_menu(element(message, 3));
            m_display.menu_set(target);
        } else if (name == commands::kMessageBox) {
            const Value style = element(message, 5);
            MessageBoxRequest box{target, display_text(element(message, 3)),
                                  display_text(element(message, 4)),
                                  style.is_number() ? style.number() : 0, {}};
            box.decoded = decode_message_box_style(box.style);
            m_display.message_box(box, await ? m_waits->open_command(name) : Reply());
            return;
        } else if (name == commands::kExecute) {
            if (target->kind() != ObjectKind::Dialog) {
                refuse(message, await, "only a dialog can be executed");
                return;
            }
            m_display.execute(target, await ? m_waits->open_command(name) : Reply());
            return;
        } else if (name == commands::kGet || name == commands::kSet) {
            if (target->kind() != ObjectKind::Edit) {
                refuse(message, await, "\"" + name + "\" works on edits only");
                return;
            }
            Value answer;
            if (name == commands::kGet) {
                answer = Value(target->edit_text());
            } else {
                target->set_edit_text(display_text(element(message, 3)));
                m_display.edit_text_set(target);
            }
            if (await)
                m_waits->open_command(name).send(answer);
            return;
        } else {
            refuse(message, await, "unknown command");
            return;
        }
    }
    // A posted command that came with the await bit still gets its one answer.
    if (await)
        m_waits->open_command(name).send(Value());
}

void TerminalProtocol::refuse(const Array& message, bool await, const std::string& reason)
{
    const std::string name = name_of(message);
    // A refused name is shown by its start: it is whatever the server sent.
    std::string text = (name.empty() ? std::string("a message")
                                     : trace_text_prefix(name, 80)) +
                       " skipped: " + reason;
    if (await) {
        text += " (answered nil)";
        m_waits->open_command(name).send(Value());
    }
    m_display.problem(text);
}

bool TerminalProtocol::report_event(const TerminalObjectRef& object, std::string_view name,
                                    Array further, EventReplyHandler on_reply)
{
    if (!object || object->gone() || !object->has_event(name) || m_state != State::Running)
        return false;
    Array message{Value(event_message_name(name)), Value(object)};
    for (Value& v : further)
        message.push_back(std::move(v));
    m_waits->report_event(std::move(message), std::move(on_reply));
    return true;
}

std::vector<TerminalObjectRef> TerminalProtocol::window_closed(const TerminalObjectRef& window)
{
    if (!window || window->gone())
        return {};
    std::vector<TerminalObjectRef> gone = m_objects.take_away(window);
    end_main_loop_if_no_frame();
    return gone;
}

void TerminalProtocol::end_main_loop_if_no_frame()
{
    // Called after each window that goes, so it may come by again when the answer is already out;
    // the answered() test keeps it to one.
    if (!m_main_waiting || m_main_reply.answered() || m_objects.frame_windows() > 0)
        return;
    m_main_reply.send(Value());
}

void TerminalProtocol::send(const Array& message)
{
    std::uint32_t flags = 0;
    Array wire = message;
    // Bit k marks element k as an object sent by its TID: an event with its object in element 2
    // gets flags 1 << 2 = 4. Elements past kMaxFlaggedElement have no bit and stay as they are.
    for (std::size_t k = 1; k <= wire.size() && k <= frame::kMaxFlaggedElement; ++k) {
        if (TerminalObjectRef object = as_terminal_object(wire[k - 1])) {
            wire[k - 1] = Value(object->tid());
            flags |= 1u << k;
        }
    }
    const Value encoded_message(std::move(wire));
    if (m_tracer)
        trace(trace_line(Direction::ToServer, flags, encoded_message));
    const std::string bytes = frame::encode(flags, encoded_message);
    if (m_writer)
        m_writer(bytes);
}

void TerminalProtocol::trace(const std::string& line)
{
    if (m_tracer)
        m_tracer(line);
}

}  // namespace rt::client
