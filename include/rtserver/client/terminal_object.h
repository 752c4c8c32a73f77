#pragma once
/// @file
/// One object that the server created on this terminal, as the terminal knows it: its TID,
/// its kind and creation arguments, and what the server has told it since (registered
/// events, children, menu, shown, destroyed). A display draws it; the headless harness
/// reads it to see what the server built.

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "rtserver/client/object_kind.h"
#include "rtserver/runtime/value.h"

namespace rt::client {

class TerminalObject;
/// A terminal object as the protocol, the table and the display share it.
using TerminalObjectRef = std::shared_ptr<TerminalObject>;

/// One "Add": the child and the further arguments (for a box layout or window the expand
/// flag, for an edit layout the row's label).
struct AddedChild {
    TerminalObjectRef child;  ///< The object added.
    Value second;             ///< The argument of "Add" after the child; nil when absent.
    Value third;              ///< The argument after that; nil when absent.
    Value fourth;             ///< The argument after that; nil when absent.
};

/// One object that the server created on this terminal (see the file's description).
class TerminalObject : public Object {
public:
    /// A list, so that a child leaves its container in one step wherever it is in it.
    using Children = std::list<AddedChild>;

    /// The object under `tid` of this kind, with the creation arguments after the TID (an
    /// edit's text starts as its second argument).
    TerminalObject(double tid, ObjectKind kind, std::vector<Value> arguments);

    /// "TerminalObject".
    std::string_view class_name() const override { return "TerminalObject"; }

    /// The TID the server created it under.
    double tid() const { return m_tid; }
    /// The kind its creation command made.
    ObjectKind kind() const { return m_kind; }
    /// Creation argument k after the TID, counted from 1; nil when absent.
    Value argument(std::size_t k) const;
    /// The creation arguments after the TID.
    const std::vector<Value>& arguments() const { return m_arguments; }

    /// The text a person reads on it: a window's title, a label's text, a button's caption,
    /// an edit's current text; empty for layouts and the MDI client.
    std::string text() const;
    /// The window or container given at creation (a dialog's parent, an MDI child's client).
    TerminalObjectRef creator() const;

    /// True when the server has registered the event ("lclick", "close", "command").
    bool has_event(std::string_view name) const;
    /// Notes that the server registered the event.
    void register_event(std::string name);
    /// Bytes of the names of the events registered, each name once.
    std::size_t event_name_bytes() const { return m_event_name_bytes; }

    /// The children added to it, in the order of their "Add".
    const Children& children() const { return m_children; }
    /// Adds the child at the end of the children. A child that is in a container already
    /// leaves it first, as a widget does when it is put into another layout: an object is
    /// among the children of its container only.
    void add_child(AddedChild child);
    /// The container that the object was last added to; null when none.
    TerminalObjectRef container() const { return m_container.lock(); }

    /// The menu description of a frame ("SetMenu"); nil until set.
    const Value& menu() const { return m_menu; }
    /// Keeps the frame's menu description.
    void set_menu(Value menu) { m_menu = std::move(menu); }

    /// An edit's text, as the user typed it or the server set it.
    const std::string& edit_text() const { return m_edit_text; }
    /// Sets the edit's text.
    void set_edit_text(std::string text) { m_edit_text = std::move(text); }

    /// True once the server has shown it ("Show"), until it hides it; false at creation.
    bool shown() const { return m_shown; }
    /// Notes that the server showed or hid it.
    void set_shown(bool shown) { m_shown = shown; }
    /// Destroyed by the server or closed by the user: gone from the screen for good.
    bool gone() const { return m_gone; }
    /// Marks it gone.
    void set_gone() { m_gone = true; }

    /// Drops the creation arguments, children and menu: the objects of one terminal refer
    /// to each other (a dialog to its parent, a frame to its client and back).
    void release_references() override;
    /// Lets go of every link to other objects (children, container, objects among the
    /// creation arguments, so creator() is null after it) and keeps the texts: what stays of
    /// an object taken off the terminal for whoever still holds it, so that no chain or cycle
    /// of such objects is left to free.
    void forget_links();

    /// For walks of the object graph: true the first time the walk numbered `walk` comes by,
    /// so that a walk ends whatever links it meets. Walks with an odd and an even number
    /// keep separate marks, so that two can go at once.
    bool visit(std::uint64_t walk) const;

private:
    // Takes it out of its container's children.
    void leave_container();

    double m_tid;
    ObjectKind m_kind;
    std::vector<Value> m_arguments;
    std::set<std::string, std::less<>> m_events;
    std::size_t m_event_name_bytes = 0;
    Children m_children;
    std::weak_ptr<TerminalObject> m_container;
    Children::iterator m_place;  // in the container's children, while it has a container
    std::weak_ptr<TerminalObject> m_creator;
    Value m_menu;
    std::string m_edit_text;
    bool m_shown = false;
    bool m_gone = false;
    mutable std::uint64_t m_last_walk[2] = {0, 0};
};

/// The object a message element refers to, or null when the element is no such object.
TerminalObjectRef as_terminal_object(const Value& element);

/// The text of a value as a person reads it: strings as they are, whole numbers without a
/// fraction, logicals as .T./.F., nil as nothing.
std::string display_text(const Value& value);
/// A number as text: whole numbers without a point, others in the shortest form (`"%g"`).
std::string number_display_text(double n);

}  // namespace rt::client
