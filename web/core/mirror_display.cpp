/*
 * Stands between the terminal protocol and one page. What the server does goes out as JSON
 * messages, and what the page asks comes in through apply(), is checked against the objects and
 * waits held now, and is carried out or refused. Both directions share the per-object records, the
 * waits and the count of held bytes, which must change together because bound_passed() judges the
 * session by them. A box or a dialog run is a wait, opened by open_wait() and ended by finish().
 * An answer can re-enter this code, so the records are put right before it is sent.
 */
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
    // std::to_string() of the double itself would print decimals, 12 as "12.000000".
    return std::to_string(static_cast<long long>(tid));
}

// The window an object sits in, following the containers it was added to; null when none.
TerminalObjectRef window_containing(TerminalObjectRef object)
{
    // NOTE: the protocol refuses an "Add" that would make a cycle; the guard costs little.
    std::unordered_set<const rt::client::TerminalObject*> passed;
    // insert() reports false for an object met before, which ends the walk. An object that is
    // itself a window is its own answer.
    for (; object && passed.insert(object.get()).second; object = object->container()) {
        if (rt::client::is_window(object->kind()))
            return object;
    }
    return nullptr;
}

bool is_true(const rt::Value& v)
{
    // The type is tested before the value is read, so an answer that is no logical, nil included,
    // counts as false.
    return v.is_logical() && v.logical();
}

// A value's bytes as held_bytes() counts them.
std::size_t value_bytes(const rt::Value& value)
{
    // On its own, nil or an empty array counts 0, and a value that is neither string, array nor
    // nil counts 1.
    if (value.is_string())
        return value.string().size();
    if (!value.is_array())
        return value.is_nil() ? 0 : 1;
    // NOTE: the server nests arrays as deep as it likes: a work list, not recursion.
    std::size_t bytes = 0;
    std::vector<const rt::Array*> work{&value.array()};
    while (!work.empty()) {
        const rt::Array* array = work.back();
        work.pop_back();
        for (const rt::Value& element : *array) {
            if (element.is_array()) {
                ++bytes;
                work.push_back(&element.array());
            } else {
                // Each element counts at least 1, so that an array of many empty strings or nils
                // still weighs something: {"abc", "", nil} is 3 + 1 + 1 = 5. The element is no
                // array here, so the call to value_bytes() returns at once and does not nest.
                bytes += std::max<std::size_t>(1, value_bytes(element));
            }
        }
    }
    return bytes;
}

std::size_t arguments_bytes(const std::vector<rt::Value>& arguments)
{
    std::size_t bytes = 0;
    for (const rt::Value& argument : arguments)
        bytes += value_bytes(argument);
    return bytes;
}

}  // namespace

// Copies the three bounds and attaches no protocol. While there is none, snapshot() gives empty
// objects and the state "running", find() gives null and apply() refuses.
MirrorDisplay::MirrorDisplay(Sink sink, const GatewaySettings& settings)
    : m_sink(std::move(sink)),
      m_max_objects(settings.max_session_objects),
      m_max_bytes(settings.max_session_bytes),
      m_max_waits(settings.max_session_waits)
{
}

std::optional<std::string> MirrorDisplay::bound_passed() const
{
    // A bound is passed only by going over it: exactly m_max_objects is still within. When several
    // are passed, the first one tested is reported.
    if (held_objects() > m_max_objects)
        return "the application's windows hold more than " + std::to_string(m_max_objects) +
               " objects and boxes, the gateway's bound";
    if (m_held_bytes > m_max_bytes)
        return "the application's windows hold more than " + std::to_string(m_max_bytes) +
               " bytes of text, the gateway's bound";
    if (m_waits.size() > m_max_waits)
        return "the application has more than " + std::to_string(m_max_waits) +
               " boxes and dialog runs waiting at once, the gateway's bound";
    return std::nullopt;
}

MirrorDisplay::Shown* MirrorDisplay::shown_entry(const TerminalObjectRef& object)
{
    ++m_steps;
    const auto it = object ? m_shown_to_page.find(object->tid()) : m_shown_to_page.end();
    // The TID alone is not enough: the entry must hold this very object. An object whose TID now
    // belongs to another thus gets null, not the other's record. A null object gives null as well,
    // so callers need not test first.
    return it != m_shown_to_page.end() && it->second.object == object ? &it->second : nullptr;
}

void MirrorDisplay::hold(std::size_t& part, std::size_t bytes)
{
    // Replaces one part of the total instead of adding to it: with a total of 100, a part going
    // from 10 to 4 leaves 94. It holds only while each part is already in the total; otherwise the
    // unsigned subtraction would wrap.
    m_held_bytes = m_held_bytes - part + bytes;
    part = bytes;
}

TerminalObjectRef MirrorDisplay::find(double tid) const
{
    TerminalObjectRef object = m_protocol ? m_protocol->objects().find(tid) : nullptr;
    // A page may name an object that went while its message was on the way, so one marked gone
    // counts as absent.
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
    for (const auto& [id, wait] : m_waits)
        waits.push_back(wait_json(wait));
    Json message = message_of(messages::kSnapshot);
    message["objects"] = std::move(objects);
    message["waits"] = std::move(waits);
    message["state"] = state_name();
    return message;
}

std::string_view MirrorDisplay::state_name() const
{
    using State = rt::client::TerminalProtocol::State;
    const State state = m_protocol ? m_protocol->state() : State::Running;
    return state == State::Running ? messages::kRunning
           : state == State::Ended ? messages::kEnded
                                   : messages::kLost;
}

Json MirrorDisplay::wait_json(const Wait& wait) const
{
    // Used both for a wait that opens and for the waits in a snapshot, so the page reads the same
    // fields either way.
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
    // Nothing is sent while the protocol runs, so an early call does no harm; only a lost session
    // carries a reason.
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
    Shown& shown = m_shown_to_page[object->tid()];
    m_held_bytes -= shown.bytes.total();  // none: a TID in use is refused, a gone one swept
    // The line above took the old entry's total out, and the parts start again from zero here.
    // Calling hold() on the old parts instead would subtract them twice.
    shown = Shown{object, {}, {}, 0};
    hold(shown.bytes.arguments, arguments_bytes(object->arguments()));
    hold(shown.bytes.edit, object->edit_text().size());
    Json message = message_of(messages::kCreated);
    message["object"] = object_json(*object);
    send(std::move(message));
}

void MirrorDisplay::added(const TerminalObjectRef& container, const rt::client::AddedChild& child)
{
    // A child is in one container at a time: the arguments of the "Add" that put it there
    // are what it holds.
    if (Shown* shown = shown_entry(child.child))
        hold(shown->bytes.added, value_bytes(child.second) + value_bytes(child.third) + value_bytes(child.fourth));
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

void MirrorDisplay::destroyed(const TerminalObjectRef& /*object*/)
{
    // taken_away() has told the page what went.
}

void MirrorDisplay::taken_away(const std::vector<TerminalObjectRef>& gone)
{
    sweep_gone(gone);
}

void MirrorDisplay::sweep_gone(const std::vector<TerminalObjectRef>& gone)
{
    // The root of what went must come first in `gone`. The order of the work matters: records are
    // dropped, the page is told in one message, and only then are the waits answered, so that code
    // run by an answer finds no record of these objects.
    if (gone.empty())
        return;
    std::vector<double> inside;  // what went with the root, told in TID order
    std::vector<std::uint64_t> went;
    for (const TerminalObjectRef& object : gone) {
        Shown* shown = shown_entry(object);
        // No record means the object was swept already or never told to the page, so there is
        // nothing to release.
        if (!shown)
            continue;
        if (object != gone.front())
            inside.push_back(object->tid());
        // The ids are copied out because the entry that lists them is erased a few lines below.
        went.insert(went.end(), shown->boxes.begin(), shown->boxes.end());
        if (shown->run)
            went.push_back(shown->run);
        // The total must be read before the erase, which leaves `shown` dangling.
        m_held_bytes -= shown->bytes.total();
        // A TID left in this set would make close() refuse a later window that has the same TID.
        m_close_asked.erase(object->tid());
        m_shown_to_page.erase(object->tid());
    }
    std::sort(inside.begin(), inside.end());
    Json tids = Json::array();
    // The root is told first and the rest sorted: objects 7, 12 and 9, gone with 7 as the root,
    // give [7, 9, 12].
    tids.push_back(number_json(gone.front()->tid()));
    for (const double tid : inside)
        tids.push_back(number_json(tid));
    Json message = message_of(messages::kDestroyed);
    message["tids"] = std::move(tids);
    send(std::move(message));
    // A box goes with its window and answers what Esc answers; a run ends with its dialog.
    // Outermost first, as they were opened. NOTE: an answer lets the protocol carry out
    // more of the server's frames, which may end waits: each is looked up again.
    std::sort(went.begin(), went.end());
    for (const std::uint64_t id : went) {
        ++m_steps;
        const auto it = m_waits.find(id);
        if (it == m_waits.end())
            continue;
        // A box without an Esc answer, and every run, is answered nil.
        const std::optional<int> escape = it->second.is_box ? it->second.box.decoded.escape_answer : std::nullopt;
        finish(it, escape ? rt::Value(*escape) : rt::Value());
    }
}

void MirrorDisplay::menu_set(const TerminalObjectRef& frame)
{
    if (Shown* shown = shown_entry(frame))
        hold(shown->bytes.menu, value_bytes(frame->menu()));
    Json message = message_of(messages::kMenu);
    message["tid"] = number_json(frame->tid());
    message["menus"] = menus_json(frame->menu());
    send(std::move(message));
}

void MirrorDisplay::event_registered(const TerminalObjectRef& object, const std::string& name)
{
    if (Shown* shown = shown_entry(object))
        hold(shown->bytes.events, object->event_name_bytes());
    Json message = message_of(messages::kRegistered);
    message["tid"] = number_json(object->tid());
    message["event"] = latin1_to_utf8(name);
    send(std::move(message));
}

void MirrorDisplay::edit_text_set(const TerminalObjectRef& edit)
{
    if (Shown* shown = shown_entry(edit))
        hold(shown->bytes.edit, edit->edit_text().size());
    Json message = message_of(messages::kEditText);
    message["tid"] = number_json(edit->tid());
    message["text"] = latin1_to_utf8(edit->edit_text());
    send(std::move(message));
}

void MirrorDisplay::message_box(const rt::client::MessageBoxRequest& box, rt::client::Reply reply)
{
    Wait wait;
    // Boxes and runs draw their ids from this one counter, so an id names one wait at most, and a
    // larger id is a later wait.
    wait.id = m_next_wait++;
    wait.is_box = true;
    wait.box = box;
    wait.reply = std::move(reply);
    wait.bytes = box.text.size() + box.caption.size();
    open_wait(std::move(wait));
}

void MirrorDisplay::execute(const TerminalObjectRef& dialog, rt::client::Reply reply)
{
    // NOTE: the newer "Execute" is the innermost wait and the only one whose answer can go
    // out now; the run the user sees keeps the answer that the outer one waits for.
    const Shown* shown = shown_entry(dialog);
    if (shown && shown->run) {
        problem("\"Execute\" of a dialog that already runs: answered nil, the first run goes on");
        reply.send(rt::Value());
        return;
    }
    Wait wait;
    wait.id = m_next_wait++;
    wait.dialog = dialog;
    wait.reply = std::move(reply);
    open_wait(std::move(wait));
}

void MirrorDisplay::open_wait(Wait wait)
{
    // The page hears of the wait before it is recorded; nothing is answered in between.
    send(wait_json(wait));
    // NOTE: the protocol gives a box only an owner and a run only a dialog on the terminal.
    if (Shown* shown = shown_entry(wait.is_box ? wait.box.owner : wait.dialog)) {
        if (wait.is_box)
            shown->boxes.insert(wait.id);
        else
            shown->run = wait.id;
    }
    // finish() takes the same number off again, so wait.bytes must not change while the wait is
    // open.
    m_held_bytes += wait.bytes;
    // Copied first, so that the key does not depend on a record that is being moved from.
    const std::uint64_t id = wait.id;
    // Ids only grow, so the new one belongs at the end and the hint is exact.
    m_waits.emplace_hint(m_waits.end(), id, std::move(wait));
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
    // The handlers below use m_protocol without testing it; this is the test they rely on.
    if (!m_protocol || m_protocol->state() != rt::client::TerminalProtocol::State::Running)
        return refusal(kind_of(command), "the session is over");
    // The last branch takes whatever type is left, so a new kind of command needs a branch of its
    // own before it. "this->" is needed for command() because the parameter of that name hides the
    // method.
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
        // A listener on the server comes first. Only a button that nobody listens to ends the run
        // of its dialog, with the button's text as the result of "Execute".
        if (m_protocol->report_event(object, rt::kClickEvent))
            return std::nullopt;
        const Shown* window = shown_entry(window_containing(object));
        if (window && window->run) {
            // finish() uses the iterator untested. That holds because a record's run is set when
            // the wait is opened and cleared when it is finished.
            finish(find_wait(window->run, false), rt::Value(object->text()));
            return std::nullopt;
        }
        return refusal(messages::kClick, "nothing listens for clicks on button " + tid_text(click.tid));
    }
    // Up through the containers to the window; the MDI client's background is its frame's.
    std::unordered_set<const rt::client::TerminalObject*> passed;
    for (TerminalObjectRef o = object; o && passed.insert(o.get()).second;) {
        if (m_protocol->report_event(o, rt::kClickEvent))
            return std::nullopt;
        // The window is the last one asked: a click on a label in a panel tries the label, the
        // panel and the window, and goes no further.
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
    // The menu is parsed afresh for each command, so the test is made on the menu the frame has
    // now, which may have replaced the one the page showed when the user chose.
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
    // Without a listener the window closes at once. With one, the server is asked, and the window
    // closes only if the answer is true.
    if (!window->has_event(rt::kCloseEvent)) {
        close_window(window);
        return std::nullopt;
    }
    // insert() reports false while an earlier question is open, so repeated clicks on the close
    // box send one event. The mark is set before the event goes because the callback removes it;
    // set afterwards, it could outlast an answer that had already come.
    if (!m_close_asked.insert(window->tid()).second)
        return refusal(messages::kClose, "the server is already asked to close window " + tid_text(close.tid));
    // The callback keeps its own reference to the window, since the window may be gone when the
    // answer comes. It also keeps `this`, so the display must still exist then.
    const bool sent = m_protocol->report_event(window, rt::kCloseEvent, {}, [this, window](const rt::Value& allowed) {
        m_close_asked.erase(window->tid());
        if (is_true(allowed) && !window->gone())
            close_window(window);
    });
    if (!sent) {
        // No answer will come to remove the mark, and with it left in place each later close of
        // this window would be refused.
        m_close_asked.erase(window->tid());
        return refusal(messages::kClose, "the close request could not be sent");
    }
    return std::nullopt;
}

void MirrorDisplay::close_window(const TerminalObjectRef& window)
{
    // A dialog that the server runs is still the server's once its run ends (it reads the
    // edits and destroys it then): closing it ends the run, as a button nobody listens to does.
    if (Shown* entry = shown_entry(window); entry && entry->run != 0) {
        // With a run to end, the window is only hidden and its record stays; the "Execute" is
        // answered nil.
        if (const auto run = find_wait(entry->run, false); run != m_waits.end()) {
            window->set_shown(false);  // a snapshot before the server's "Destroy" has it hidden
            finish(run, rt::Value());
            return;
        }
    }
    // What the protocol says went with the window is swept as in taken_away(): the page is told,
    // and waits on those objects are answered.
    sweep_gone(m_protocol->window_closed(window));
}

std::optional<InputRefusal> MirrorDisplay::type(const TypedText& typed)
{
    const TerminalObjectRef edit = find(typed.tid);
    if (!edit || edit->kind() != ObjectKind::Edit)
        return refusal(messages::kText, "no edit " + tid_text(typed.tid) + " on the terminal");
    // The text is only stored: no event is reported, and no message goes back to the page that
    // typed it. The size is then read from the edit, so the count matches what is kept.
    edit->set_edit_text(typed.text);
    if (Shown* shown = shown_entry(edit))
        hold(shown->bytes.edit, edit->edit_text().size());
    return std::nullopt;
}

std::optional<InputRefusal> MirrorDisplay::answer(const BoxAnswer& answer)
{
    // Asking for a box makes the id of a dialog run fail here.
    const auto box = find_wait(answer.box, true);
    if (box == m_waits.end())
        return refusal(messages::kAnswer, "no box " + std::to_string(answer.box) + " waits for an answer");
    const auto& buttons = box->second.box.decoded.buttons;
    // Only a button that the box offers may answer it. After a refusal the box goes on waiting,
    // and the page can answer again.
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
    // A run ended without a button is answered nil, as when its dialog is closed.
    if (end.button) {
        const TerminalObjectRef button = find(*end.button);
        // The button must sit in the dialog of this very run; one in another window is refused and
        // the run goes on.
        if (!button || button->kind() != ObjectKind::Button || window_containing(button) != run->second.dialog)
            return refusal(messages::kEndRun, "no button " + tid_text(*end.button) + " in that dialog");
        // The text is taken before finish(), whose answer may lead the server to destroy the
        // button.
        result = rt::Value(button->text());
    }
    finish(run, result);
    return std::nullopt;
}

MirrorDisplay::Waits::iterator MirrorDisplay::find_wait(std::uint64_t id, bool is_box)
{
    ++m_steps;
    const auto it = m_waits.find(id);
    // An id of the other sort gives end(), as an unknown one does: if wait 4 is a run, asking for
    // box 4 finds nothing.
    return it != m_waits.end() && it->second.is_box == is_box ? it : m_waits.end();
}

void MirrorDisplay::finish(Waits::iterator wait, const rt::Value& answer)
{
    // Out of the records before the answer goes: sending it lets the protocol carry out
    // more of the server's frames, which may open or end waits.
    ++m_steps;
    // The iterator must not be end(). The record is moved out because the reply and the owner are
    // needed after the erase.
    const Wait done = std::move(wait->second);
    m_waits.erase(wait);
    m_held_bytes -= done.bytes;
    // There is no entry when a sweep has dropped the window already, or when a box has no owner;
    // then there is nothing to clear. A window may have several boxes but one run, hence a set for
    // the first and a single id for the second.
    if (Shown* shown = shown_entry(done.is_box ? done.box.owner : done.dialog)) {
        if (done.is_box)
            shown->boxes.erase(done.id);
        else if (shown->run == done.id)
            shown->run = 0;
    }
    Json message = message_of(messages::kAnswered);
    message[done.is_box ? "box" : "run"] = done.id;
    // The page hears that the wait is over before the reply goes, so whatever the server does next
    // reaches it afterwards.
    send(std::move(message));
    // This stays last: the reply may re-enter this object, and nothing after it relies on state
    // read before.
    done.reply.send(answer);
}

Json refused_message(const InputRefusal& refusal)
{
    Json message = message_of(messages::kRefused);
    // This is empty for a message that the input gate refused unread, since its kind is not known.
    message["of"] = refusal.of;
    message["reason"] = refusal.reason;
    return message;
}

}  // namespace web
