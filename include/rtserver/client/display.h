#pragma once
// What a terminal shows: the protocol calls these for every command it has checked and
// carried out on its objects. A Qt window set implements it, and so does the headless
// test harness.
//
// NOTE: the calls come from inside TerminalProtocol::process(). A display must not wait
// there for the user (no nested event loop): it keeps the Reply and answers later.

#include <string>

#include "rtserver/client/message_box_style.h"
#include "rtserver/client/terminal_object.h"
#include "rtserver/client/wait_stack.h"

namespace rt::client {

struct MessageBoxRequest {
    TerminalObjectRef owner;  // the window the server asked on
    std::string text;
    std::string caption;
    double style = 0;
    MessageBoxStyle decoded;
};

class Display {
public:
    virtual ~Display() = default;

    virtual void created(const TerminalObjectRef& object) = 0;
    virtual void added(const TerminalObjectRef& container, const AddedChild& child) = 0;
    virtual void shown(const TerminalObjectRef& object, bool visible) = 0;
    // The server destroyed the object (and with it everything inside it and every window
    // made on it): they are gone() and no longer in the protocol's table.
    virtual void destroyed(const TerminalObjectRef& object) = 0;
    virtual void menu_set(const TerminalObjectRef& frame) = 0;
    virtual void event_registered(const TerminalObjectRef& /*object*/, const std::string& /*name*/) {}
    // The server set an edit's text (TerminalObject::edit_text holds it already).
    virtual void edit_text_set(const TerminalObjectRef& edit) = 0;

    // Awaited: answer through the reply once the user has answered.
    virtual void message_box(const MessageBoxRequest& box, Reply reply) = 0;
    virtual void execute(const TerminalObjectRef& dialog, Reply reply) = 0;

    // The answer to "#RtcMain" has gone out: the session is over once the server closes.
    virtual void main_loop_ended() {}
    // Something the server sent could not be carried out (unknown command, bad frame,
    // wrong arguments); it was skipped.
    virtual void problem(const std::string& text) = 0;
};

}  // namespace rt::client
