#include "mirror_display.h"

#include <algorithm>
#include <unordered_set>

#include "client/menu_description.h"
#include "latin1_text.h"
#include "page_messages.h"
#include "rtserver/wire.h"

namespace web {

using rt::client::ObjectKind;
using rt::client::TerminalObjectRef;

namespace {

InputRefusal refusal(std::string_view of, std::string reason)
{
    return InputRefusal{std::string(of), std::move(reason)};
}

std::string tid_text(double tid)
{
    return std::to_string(static_cast<long long>(tid));
}

// The window an object sits in, following the containers it was added to; null when none.
TerminalObjectRef window_containing(TerminalObjectRef object)
{
    // NOTE: the protocol refuses an "Add" that would make a cycle; the guard costs little.
    std::unordered_set<const rt::client::TerminalObject*> passed;
    for (; object && passed.insert(object.get()).second; object = object->container()) {
        if (rt::client::is_window(object->kind()))
            return object;
    }
    return nullptr;
}

bool is_true(const rt::Value& v)
{
    return v.is_logical() && v.logical();
}

}  // namespace

MirrorDisplay::MirrorDisplay(Sink sink) : m_sink(std::move(sink)) {}

TerminalObjectRef MirrorDisplay::find(double tid) const
{
    TerminalObjectRef object = m_protocol ? m_protocol->objects().find(tid) : nullptr;
    return object && !object->gone() ? object : nullptr;
}

Json MirrorDisplay::snapshot() const
{
    Json objects = Json::array();
    if (m_protocol) {
        for (const TerminalObjectRef& object : m_protocol->objects().objects())
            objects.push_back(object_json(*object));
    }
    Json waits = Json::array();
    for (const Wait& wait : m_waits)
        waits.push_back(wait_json(wait));
    Json message = message_of(messages::kSnapshot);
    message["objects"] = std::move(objects);
    message["waits"] = std::move(waits);
    using State = rt::client::TerminalProtocol::State;
    const State state = m_protocol ? m_protocol->state() : State::Running;
    message["state"] = state == State::Running ? messages::kRunning
                       : state == State::Ended ? messages::kEnded
                                               : messages::kLost;
    return message;
}

Json MirrorDisplay::wait_json(const Wait& wait) const
{
    if (wait.is_box) {
        Json box = message_of(messages::kMessageBox);
        box.update(message_box_fields(wait.id, wait.box));
        return box;
    }
    Json run = message_of(messages::kDialogRun);
    run["run"] = wait.id;
    run["dialog"] = number_json(wait.dialog->tid());
    return run;
}

void MirrorDisplay::session_over()
{
    if (!m_protocol || m_protocol->state() == rt::client::TerminalProtocol::State::Running)
        return;
    if (m_protocol->state() == rt::client::TerminalProtocol::State::Ended) {
        send(message_of(messages::kEnded));
        return;
    }
    Json lost = message_of(messages::kLost);
    lost["reason"] = latin1_to_utf8(m_protocol->lost_reason());
    send(std::move(lost));
}

// ---- What the server did ----

void MirrorDisplay::created(const TerminalObjectRef& object)
{
    m_shown_to_page[object->tid()] = object;
    Json message = message_of(messages::kCreated);
    message["object"] = object_json(*object);
    send(std::move(message));
}

void MirrorDisplay::added(const TerminalObjectRef& container, const rt::client::AddedChild& child)
{
    Json message = message_of(messages::kAdded);
    message["container"] = number_json(container->tid());
    message["child"] = number_json(child.child->tid());
    message["second"] = value_json(child.second);
    message["third"] = value_json(child.third);
    message["fourth"] = value_json(child.fourth);
    send(std::move(message));
}

void MirrorDisplay::shown(const TerminalObjectRef& object, bool visible)
{
    Json message = message_of(messages::kShown);
    message["tid"] = number_json(object->tid());
    message["visible"] = visible;
    send(std::move(message));
}

void MirrorDisplay::destroyed(const TerminalObjectRef& object)
{
    sweep_gone(object);
}

void MirrorDisplay::sweep_gone(const TerminalObjectRef& root)
{
    Json tids = Json::array();
    if (root && root->gone())
        tids.push_back(number_json(root->tid()));
    for (auto it = m_shown_to_page.begin(); it != m_shown_to_page.end();) {
        if (!it->second->gone()) {
            ++it;
            continue;
        }
        if (it->second != root)
            tids.push_back(number_json(it->first));
        m_close_asked.erase(it->first);
        it = m_shown_to_page.erase(it);
    }
    if (!tids.empty()) {
        Json message = message_of(messages::kDestroyed);
        message["tids"] = std::move(tids);
        send(std::move(message));
    }
    // A box goes with its window and answers what Esc answers; a run ends with its dialog.
    for (auto it = m_waits.begin(); it != m_waits.end();) {
        const bool went = it->is_box ? it->box.owner && it->box.owner->gone() : it->dialog->gone();
        if (!went) {
            ++it;
            continue;
        }
        const std::optional<int> escape = it->is_box ? it->box.decoded.escape_answer : std::nullopt;
        const rt::Value answer = escape ? rt::Value(*escape) : rt::Value();
        finish(it, answer);
        it = m_waits.begin();  // finish() erased it; what is left is checked again
    }
}

void MirrorDisplay::menu_set(const TerminalObjectRef& frame)
{
    Json message = message_of(messages::kMenu);
    message["tid"] = number_json(frame->tid());
    message["menus"] = menus_json(frame->menu());
    send(std::move(message));
}

void MirrorDisplay::event_registered(const TerminalObjectRef& object, const std::string& name)
{
    Json message = message_of(messages::kRegistered);
    message["tid"] = number_json(object->tid());
    message["event"] = latin1_to_utf8(name);
    send(std::move(message));
}

void MirrorDisplay::edit_text_set(const TerminalObjectRef& edit)
{
    Json message = message_of(messages::kEditText);
    message["tid"] = number_json(edit->tid());
    message["text"] = latin1_to_utf8(edit->edit_text());
    send(std::move(message));
}

void MirrorDisplay::message_box(const rt::client::MessageBoxRequest& box, rt::client::Reply reply)
{
    Wait wait;
    wait.id = m_next_wait++;
    wait.is_box = true;
    wait.box = box;
    wait.reply = std::move(reply);
    send(wait_json(wait));
    m_waits.push_back(std::move(wait));
}

void MirrorDisplay::execute(const TerminalObjectRef& dialog, rt::client::Reply reply)
{
    // NOTE: the newer "Execute" is the innermost wait and the only one whose answer can go
    // out now; the run the user sees keeps the answer that the outer one waits for.
    const bool running = std::any_of(m_waits.begin(), m_waits.end(),
                                     [&](const Wait& w) { return !w.is_box && w.dialog == dialog; });
    if (running) {
        problem("\"Execute\" of a dialog that already runs: answered nil, the first run goes on");
        reply.send(rt::Value());
        return;
    }
    Wait wait;
    wait.id = m_next_wait++;
    wait.dialog = dialog;
    wait.reply = std::move(reply);
    send(wait_json(wait));
    m_waits.push_back(std::move(wait));
}

void MirrorDisplay::problem(const std::string& text)
{
    Json message = message_of(messages::kProblem);
    message["text"] = latin1_to_utf8(text);
    send(std::move(message));
}

// ---- What the page asks ----

std::optional<InputRefusal> MirrorDisplay::apply(const PageCommand& command)
{
    if (!m_protocol || m_protocol->state() != rt::client::TerminalProtocol::State::Running)
        return refusal(kind_of(command), "the session is over");
    return std::visit(
        [this](const auto& c) -> std::optional<InputRefusal> {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Click>)
                return click(c);
            else if constexpr (std::is_same_v<T, MenuCommand>)
                return this->command(c);
            else if constexpr (std::is_same_v<T, CloseRequest>)
                return close(c);
            else if constexpr (std::is_same_v<T, TypedText>)
                return type(c);
            else if constexpr (std::is_same_v<T, BoxAnswer>)
                return answer(c);
            else
                return end_run(c);
        },
        command);
}

std::optional<InputRefusal> MirrorDisplay::click(const Click& click)
{
    const TerminalObjectRef object = find(click.tid);
    if (!object)
        return refusal(messages::kClick, "no object " + tid_text(click.tid) + " on the terminal");
    if (object->kind() == ObjectKind::Button) {
        if (m_protocol->report_event(object, rt::kClickEvent))
            return std::nullopt;
        const TerminalObjectRef window = window_containing(object);
        for (auto it = m_waits.begin(); window && it != m_waits.end(); ++it) {
            if (!it->is_box && it->dialog == window) {
                finish(it, rt::Value(object->text()));
                return std::nullopt;
            }
        }
        return refusal(messages::kClick, "nothing listens for clicks on button " + tid_text(click.tid));
    }
    // Up through the containers to the window; the MDI client's background is its frame's.
    std::unordered_set<const rt::client::TerminalObject*> passed;
    for (TerminalObjectRef o = object; o && passed.insert(o.get()).second;) {
        if (m_protocol->report_event(o, rt::kClickEvent))
            return std::nullopt;
        if (rt::client::is_window(o->kind()))
            break;
        o = o->container() ? o->container()
            : o->kind() == ObjectKind::MDIClientWindow ? o->creator()
                                                       : nullptr;
    }
    return refusal(messages::kClick, "nothing listens for clicks on object " + tid_text(click.tid));
}

std::optional<InputRefusal> MirrorDisplay::command(const MenuCommand& command)
{
    const TerminalObjectRef frame = find(command.tid);
    if (!frame || frame->kind() != ObjectKind::FrameWindow)
        return refusal(messages::kCommand, "no frame window " + tid_text(command.tid) + " on the terminal");
    const rt::client::MenuParse menu = rt::client::parse_menu(frame->menu());
    const bool offered = std::any_of(menu.menus.begin(), menu.menus.end(), [&](const rt::client::Menu& m) {
        return std::any_of(m.items.begin(), m.items.end(), [&](const rt::client::MenuItem& item) {
            return !item.separator && item.command == command.command;
        });
    });
    if (!offered)
        return refusal(messages::kCommand, "the frame's menu has no item with that command");
    if (!m_protocol->report_event(frame, rt::kCommandEvent, rt::Array{rt::Value(command.command)}))
        return refusal(messages::kCommand, "the frame does not listen for menu commands");
    return std::nullopt;
}

std::optional<InputRefusal> MirrorDisplay::close(const CloseRequest& close)
{
    const TerminalObjectRef window = find(close.tid);
    if (!window || !rt::client::is_window(window->kind()))
        return refusal(messages::kClose, "no window " + tid_text(close.tid) + " on the terminal");
    if (!window->has_event(rt::kCloseEvent)) {
        close_window(window);
        return std::nullopt;
    }
    if (!m_close_asked.insert(window->tid()).second)
        return refusal(messages::kClose, "the server is already asked to close window " + tid_text(close.tid));
    const bool sent = m_protocol->report_event(window, rt::kCloseEvent, {}, [this, window](const rt::Value& allowed) {
        m_close_asked.erase(window->tid());
        if (is_true(allowed) && !window->gone())
            close_window(window);
    });
    if (!sent) {
        m_close_asked.erase(window->tid());
        return refusal(messages::kClose, "the close request could not be sent");
    }
    return std::nullopt;
}

void MirrorDisplay::close_window(const TerminalObjectRef& window)
{
    m_protocol->window_closed(window);
    sweep_gone(window);
}

std::optional<InputRefusal> MirrorDisplay::type(const TypedText& typed)
{
    const TerminalObjectRef edit = find(typed.tid);
    if (!edit || edit->kind() != ObjectKind::Edit)
        return refusal(messages::kText, "no edit " + tid_text(typed.tid) + " on the terminal");
    edit->set_edit_text(typed.text);
    return std::nullopt;
}

std::optional<InputRefusal> MirrorDisplay::answer(const BoxAnswer& answer)
{
    const auto box = find_wait(answer.box, true);
    if (box == m_waits.end())
        return refusal(messages::kAnswer, "no box " + std::to_string(answer.box) + " waits for an answer");
    const auto& buttons = box->box.decoded.buttons;
    if (std::none_of(buttons.begin(), buttons.end(), [&](const auto& b) { return b.id == answer.button; }))
        return refusal(messages::kAnswer, "box " + std::to_string(answer.box) + " has no button " +
                                              std::to_string(answer.button));
    finish(box, rt::Value(answer.button));
    return std::nullopt;
}

std::optional<InputRefusal> MirrorDisplay::end_run(const RunEnd& end)
{
    const auto run = find_wait(end.run, false);
    if (run == m_waits.end())
        return refusal(messages::kEndRun, "no run " + std::to_string(end.run) + " of a dialog goes on");
    rt::Value result;
    if (end.button) {
        const TerminalObjectRef button = find(*end.button);
        if (!button || button->kind() != ObjectKind::Button || window_containing(button) != run->dialog)
            return refusal(messages::kEndRun, "no button " + tid_text(*end.button) + " in that dialog");
        result = rt::Value(button->text());
    }
    finish(run, result);
    return std::nullopt;
}

std::vector<MirrorDisplay::Wait>::iterator MirrorDisplay::find_wait(std::uint64_t id, bool is_box)
{
    return std::find_if(m_waits.begin(), m_waits.end(),
                        [&](const Wait& w) { return w.id == id && w.is_box == is_box; });
}

void MirrorDisplay::finish(std::vector<Wait>::iterator wait, const rt::Value& answer)
{
    // Out of the list before the answer goes: sending it lets the protocol carry out more
    // of the server's frames, which may open or end waits.
    const Wait done = std::move(*wait);
    m_waits.erase(wait);
    Json message = message_of(messages::kAnswered);
    message[done.is_box ? "box" : "run"] = done.id;
    send(std::move(message));
    done.reply.send(answer);
}

Json refused_message(const InputRefusal& refusal)
{
    Json message = message_of(messages::kRefused);
    message["of"] = refusal.of;
    message["reason"] = refusal.reason;
    return message;
}

}  // namespace web
