#pragma once
// The gateway's display: it mirrors the client library's object tree to a page. Every
// change the protocol makes (an object created, added, shown, destroyed, a menu, an edit's
// text, a box or dialog run the server waits for) goes to the sink as one message of
// page_messages.h, and snapshot() gives the whole tree with the waits not yet answered, for
// a page that comes (back) later. The page's commands, read and checked by page_input.h,
// are carried out by apply() after the checks that need the tree: the TID is an object on
// the terminal of the right kind, the event is registered, the box offers the button.
//
//     MirrorDisplay mirror([&](Json message) { queue_for_the_page(message.dump()); }, settings);
//     TerminalProtocol protocol(mirror, write_to_the_server);
//     mirror.attach(&protocol);
//     ...
//     if (auto refusal = mirror.apply(command)) queue_for_the_page(refused_message(*refusal));
//
// It behaves as the Qt terminal does: a click goes to the nearest object up to its window
// that listens for clicks; a button that nothing listens to ends the run of the dialog it is
// in with its caption; a close box asks the server when the window listens for "close" and
// closes the window when the answer is true (at once when it does not listen); a box whose
// window goes answers what Esc answers (nil where Esc does nothing), and a run whose dialog
// goes ends with nil; a second "Execute" of a running dialog is answered nil at once.
// Waits may be answered in any order: the client library sends each answer once the waits
// inside it have ended.
//
// It counts what the tree holds (objects and boxes waiting, bytes of the texts the server
// gave them) as it changes; past the settings' bounds, bound_passed() says why the session
// must end. The mirror itself goes on: ending the session is its owner's.
//
// NOTE: the protocol must not outlive the mirror (its replies call back into it).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gateway_settings.h"
#include "page_input.h"
#include "rtserver/client/display.h"
#include "rtserver/client/terminal_protocol.h"
#include "tree_json.h"

namespace web {

class MirrorDisplay : public rt::client::Display {
public:
    // Receives every message for the page, in order.
    using Sink = std::function<void(Json message)>;

    // Bounds the tree by the settings' max_session_objects, max_session_bytes and
    // max_session_waits.
    explicit MirrorDisplay(Sink sink, const GatewaySettings& settings = GatewaySettings{});

    // The protocol that the page's commands go to; set before the first frame arrives.
    void attach(rt::client::TerminalProtocol* protocol) { m_protocol = protocol; }

    // The whole tree and the waits not yet answered, innermost last, as one "snapshot",
    // built at once. The gateway sends it in pieces (snapshot_writer.h), which join to
    // the same text.
    Json snapshot() const;
    // Carries out a command from the page; nothing when it was carried out, else why not.
    [[nodiscard]] std::optional<InputRefusal> apply(const PageCommand& command);
    // The connection to the server has closed (TerminalProtocol::connection_closed was
    // called): sends "ended" or "lost".
    void session_over();

    // Boxes and runs that wait for the page.
    std::size_t waits() const { return m_waits.size(); }

    // Objects on the terminal and boxes and runs waiting, each counted once.
    std::size_t held_objects() const { return m_shown_to_page.size() + m_waits.size(); }
    // Bytes of what the server gave them to keep: a string counts its length, any other
    // value one byte (nil none), an array the sum of its elements, at least one each.
    // Creation arguments, the arguments of the "Add" that put an object where it is,
    // menus, edits' texts, registered event names, boxes' texts and captions.
    std::size_t held_bytes() const { return m_held_bytes; }
    // Why the session must end, once held_objects(), held_bytes() or waits() has passed its
    // bound; nothing before. A reason the page shows as it is.
    [[nodiscard]] std::optional<std::string> bound_passed() const;

    // Entries of the mirror's own records (objects shown, waits) looked at or moved to
    // carry out what went or was answered: tests check that it follows what changed, not
    // what the tree holds.
    std::uint64_t steps() const { return m_steps; }

private:
    friend class SnapshotWriter;

    struct Wait {
        std::uint64_t id = 0;
        bool is_box = false;
        rt::client::MessageBoxRequest box;     // a box
        rt::client::TerminalObjectRef dialog;  // a run
        rt::client::Reply reply;
        std::size_t bytes = 0;                 // a box's text and caption
    };
    // Bytes an object holds, by where they came from (held_bytes()).
    struct HeldBytes {
        std::size_t arguments = 0;
        std::size_t added = 0;
        std::size_t menu = 0;
        std::size_t edit = 0;
        std::size_t events = 0;
        std::size_t total() const { return arguments + added + menu + edit + events; }
    };
    struct Shown {
        rt::client::TerminalObjectRef object;
        HeldBytes bytes;
        std::set<std::uint64_t> boxes;  // waiting on it
        std::uint64_t run = 0;          // its run, for a dialog that runs; 0 when none
    };
    using Waits = std::map<std::uint64_t, Wait>;  // by id: innermost last

    // Display
    void created(const rt::client::TerminalObjectRef& object) override;
    void added(const rt::client::TerminalObjectRef& container, const rt::client::AddedChild& child) override;
    void shown(const rt::client::TerminalObjectRef& object, bool visible) override;
    void destroyed(const rt::client::TerminalObjectRef& object) override;
    void taken_away(const std::vector<rt::client::TerminalObjectRef>& gone) override;
    void menu_set(const rt::client::TerminalObjectRef& frame) override;
    void event_registered(const rt::client::TerminalObjectRef& object, const std::string& name) override;
    void edit_text_set(const rt::client::TerminalObjectRef& edit) override;
    void message_box(const rt::client::MessageBoxRequest& box, rt::client::Reply reply) override;
    void execute(const rt::client::TerminalObjectRef& dialog, rt::client::Reply reply) override;
    void problem(const std::string& text) override;

    std::optional<InputRefusal> click(const Click& click);
    std::optional<InputRefusal> command(const MenuCommand& command);
    std::optional<InputRefusal> close(const CloseRequest& close);
    std::optional<InputRefusal> type(const TypedText& typed);
    std::optional<InputRefusal> answer(const BoxAnswer& answer);
    std::optional<InputRefusal> end_run(const RunEnd& end);

    // The object under the TID on the terminal now; null when none.
    rt::client::TerminalObjectRef find(double tid) const;
    // The user closed the window: it goes, with everything in it.
    void close_window(const rt::client::TerminalObjectRef& window);
    // Tells the page which objects have gone (what take_away gave, the root first) and
    // answers the waits that went with them.
    void sweep_gone(const std::vector<rt::client::TerminalObjectRef>& gone);
    // The record of an object on the terminal; null when it has none.
    Shown* shown_entry(const rt::client::TerminalObjectRef& object);
    // Sets one part of an object's held bytes, and the total with it.
    void hold(std::size_t& part, std::size_t bytes);
    void open_wait(Wait wait);
    // Answers the wait and tells the page it is over.
    void finish(Waits::iterator wait, const rt::Value& answer);
    Waits::iterator find_wait(std::uint64_t id, bool is_box);
    Json wait_json(const Wait& wait) const;
    std::string_view state_name() const;
    void send(Json message) { m_sink(std::move(message)); }

    Sink m_sink;
    std::size_t m_max_objects;
    std::size_t m_max_bytes;
    std::size_t m_max_waits;
    rt::client::TerminalProtocol* m_protocol = nullptr;
    // What the page has been told is there, by TID: the protocol drops an object's links
    // once it is gone, and take_away tells what went with it.
    std::map<double, Shown> m_shown_to_page;
    Waits m_waits;
    std::uint64_t m_next_wait = 1;
    std::set<double> m_close_asked;       // "close" reported, reply not yet in
    std::size_t m_held_bytes = 0;
    std::uint64_t m_steps = 0;
};

// The "refused" message for a refusal.
Json refused_message(const InputRefusal& refusal);

}  // namespace web
