#pragma once
/// @file
/// What a terminal shows: the protocol calls these for every command it has checked and
/// carried out on its objects. A Qt window set implements it, and so does the headless
/// test harness.
///
/// NOTE: the calls come from inside TerminalProtocol::process(). A display must not wait
/// there for the user (no nested event loop): it keeps the Reply and answers later.

#include <string>
#include <vector>

#include "rtserver/client/message_box_style.h"
#include "rtserver/client/terminal_object.h"
#include "rtserver/client/wait_stack.h"

namespace rt::client {

/// A "MessageBox" command from the server.
struct MessageBoxRequest {
    TerminalObjectRef owner;  ///< The window the server asked on.
    std::string text;         ///< The message, as display_text gives it.
    std::string caption;      ///< The box's title, as display_text gives it.
    double style = 0;         ///< The style number as sent (Windows numbering); 0 when none.
    MessageBoxStyle decoded;  ///< The style taken apart: buttons, icon, default button.
};

/// The screen side of a terminal (see the file's description). Each call tells what has
/// just been done to the protocol's objects.
class Display {
public:
    virtual ~Display() = default;

    /// The server created the object (its kind and creation arguments are in it).
    virtual void created(const TerminalObjectRef& object) = 0;
    /// The server added a child to the container ("Add"), with its further arguments.
    virtual void added(const TerminalObjectRef& container, const AddedChild& child) = 0;
    /// The server showed or hid the object ("Show").
    virtual void shown(const TerminalObjectRef& object, bool visible) = 0;
    /// The server destroyed the object (and with it everything inside it and every window
    /// made on it): they are gone() and no longer in the protocol's table.
    virtual void destroyed(const TerminalObjectRef& object) = 0;
    /// Just before destroyed(): every object that went, the destroyed one first
    /// (ObjectTable::take_away), for a display that keeps its own record of what it shows
    /// and lets go of them at the cost of what went; their links are forgotten already. By
    /// default nothing is done.
    virtual void taken_away(const std::vector<TerminalObjectRef>& /*gone*/) {}
    /// The server set the frame's menu (TerminalObject::menu holds it already).
    virtual void menu_set(const TerminalObjectRef& frame) = 0;
    /// The server registered an event of the object; by default nothing is shown.
    virtual void event_registered(const TerminalObjectRef& /*object*/, const std::string& /*name*/) {}
    /// The server set an edit's text (TerminalObject::edit_text holds it already).
    virtual void edit_text_set(const TerminalObjectRef& edit) = 0;

    /// Awaited: answer through the reply once the user has answered. A box the server does
    /// not wait for comes with a Reply that answers nothing.
    virtual void message_box(const MessageBoxRequest& box, Reply reply) = 0;
    /// The server runs the dialog ("Execute"): show it modal and answer through the reply
    /// once the run ends.
    virtual void execute(const TerminalObjectRef& dialog, Reply reply) = 0;

    /// The answer to "#RtcMain" has gone out: the session is over once the server closes.
    virtual void main_loop_ended() {}
    /// Something the server sent could not be carried out (unknown command, bad frame,
    /// wrong arguments); it was skipped.
    virtual void problem(const std::string& text) = 0;
};

}  // namespace rt::client
