#include "rtserver/session/session_loop.h"

#include <cstdio>
#include <string>

#include "platform/debug_output.h"
#include "platform/handed_connection.h"
#include "platform/message_box.h"
#include "rtserver/platform/win32_codes.h"
#include "rtserver/runtime/call_trace.h"
#include "runtime/diagnostics.h"
#include "runtime/exception_error.h"
#include "rtserver/session/event_target.h"
#include "session/session.h"
#include "transport/socket_binding.h"
#include "transport/wire_codec.h"
#include "rtserver/wire.h"

namespace rt {

namespace {

constexpr int kWinsockVersion11 = 257;

// Element k (from 1) of a message, nil when it has none; a reference, not a copy.
const Value& element(const Value& message, std::size_t k)
{
    static const Value nil;
    if (!message.is_array() || k == 0 || k > message.array().size())
        return nil;
    return message.array()[k - 1];
}

// Runs the callback of the object that an event names; nil when there is none to call.
// Whatever else escapes the callback is a final runtime error: operation "event:" plus the
// event name, the callback's arguments as Args, raised at `where` (the loop's line).
// ProgramEnd and SessionLost pass through.
Value dispatch_event(const std::string& event, const Value& message, std::source_location where)
{
    const Value target = message.at(2);
    EventTarget* object = event_target_of(target);
    if (!object || !object->has_event_callback()) {
        note("rtsprocess", "event \"" + event + "\" for " + debug_text_prefix(target, 80) +
                               (object ? ", which has no event callback" : ", which is no object") +
                               ": answered with nil");
        return {};
    }
    // `target` holds the object while its callback runs.
    // NOTE: the argument is the message's own element, not a copy: a level keeps its message
    // until its callback returns, and the argument may be megabytes.
    static const Value nil;
    const Value& argument = event == kCommandEvent ? element(message, 3) : nil;
    try {
        return object->call_event_callback(event, argument);
    } catch (const ProgramEnd&) {
        throw;
    } catch (const SessionLost&) {
        throw;
    } catch (...) {
        // The report shows the head of a long text, as the call trace keeps it.
        Array arguments = event == kCommandEvent
                              ? Array{target, Value(event), trace::traced_value(argument)}
                              : Array{target, Value(event)};
        raise_final(error_from_current_exception(event_message_name(event), std::move(arguments)),
                    where);
    }
}

enum class HandedIn { Nothing, Served, Refused };

// Takes the connection that the process was handed, as the session's: on standard input
// with kInetdArgument first, else by socket activation when that is meant for this process.
HandedIn take_handed_connection(CommandLine arguments)
{
    namespace handed_connection = platform::handed_connection;
    const bool inetd = !arguments.empty() && arguments[0] == kInetdArgument;
    const handed_connection::Handed handed =
        inetd ? handed_connection::take_inetd() : handed_connection::take_activated();
    switch (handed.kind) {
    case handed_connection::Kind::None:
        return HandedIn::Nothing;
    case handed_connection::Kind::Connection:
        current_session().connection().adopt(handed.socket);
        return HandedIn::Served;
    case handed_connection::Kind::Refused:
        break;
    }
    note("rtserver", "the connection handed in cannot be served: " + handed.refusal);
    return HandedIn::Refused;
}

}  // namespace

double port_from_argument(const std::string* argument)
{
    if (!argument)
        return kDefaultPort;
    // The decimal number at the start of the text, read like a number field of any length.
    const double n = wire::read_number_field(*argument);
    return n > 0 ? n : kDefaultPort;
}

void RTSINIT(CommandLine)
{
    RT_ROUTINE("RTSINIT$");
    Value description;
    if (WSASTARTUP(kWinsockVersion11, &description).number() != 0) {
        platform::debug_output("WSAStartup error");
        std::fputs("WSAStartup error\n", stderr);
    }
}

void RTSEXIT()
{
    RT_ROUTINE("RTSEXIT$");
    WSACLEANUP();
}

int MAIN(CommandLine arguments, const FrameSetup& setup)
{
    const Value argument = arguments.empty() ? Value() : Value(arguments[0]);
    RT_ROUTINE_ARGS("MAIN", argument);
    ScopedSession session;  // its end disconnects, on every way out
    const HandedIn handed = take_handed_connection(arguments);
    if (handed == HandedIn::Refused)
        return 1;
    if (handed == HandedIn::Nothing) {
        const double port = port_from_argument(arguments.empty() ? nullptr : &arguments[0]);
        if (!RACCEPT(port)) {
            platform::message_box("Unable accept client connection", "Remote terminal server",
                                  win32::kMbIconExclamation);
            return 1;
        }
    }
    int code = 0;
    try {
        RT_LINE();
        if (setup)
            setup();
        RT_LINE();
        RMAIN();
    } catch (const SessionLost& lost) {
        note("rtserver", "session ended: " + lost.reason);
        code = 1;
    }
    RDISCONNECT();
    return code;
}

Value send_command(MessageElements elements, std::source_location where)
{
    trace::CallFrame command_frame{"RTSSENDCOMMAND", __LINE__, {&elements, describe_message},
                                   where};
    send_elements(true, elements, std::source_location::current());
    command_frame.at(__LINE__ + 1);  // the line of the wait, for reports taken during it
    return RTSPROCESS();
}

Value RTSPROCESS()
{
    RT_ROUTINE("RTSPROCESS");
    Session& session = current_session();
    const Session::WaitLevel level(session);
    for (;;) {
        RT_LINE();
        const ReceivedMessage received = receive_message();
        const Value& message = received.message;
        const Value& name = element(message, 1);
        if (!name.is_string()) {
            note("rtsprocess", "dropped a message that is not a named array: " +
                                   debug_text_prefix(message, 80));
            continue;
        }
        const std::string_view text = name.string();
        if (text == kReturnMessage)
            return element(message, 2);
        // Only the known events are answered: the terminal waits for a reply to those alone.
        const std::string_view event_name = event_of_message(text);
        if (!is_known_event(event_name))
            continue;
        const std::string event(event_name);
        Value reply;
        if (session.wait_depth() > kMaxWaitDepth) {
            note("rtsprocess", "event \"" + event + "\" refused: " +
                                   std::to_string(session.wait_depth()) +
                                   " levels are already waiting; answered with nil");
        } else if (received.bytes > kMaxWaitBytes - session.held_bytes()) {
            note("rtsprocess", "event \"" + event + "\" refused: waiting levels hold " +
                                   std::to_string(session.held_bytes()) +
                                   " bytes, and its message of " +
                                   std::to_string(received.bytes) + " would take them past " +
                                   std::to_string(kMaxWaitBytes) + "; answered with nil");
        } else {
            const Session::HeldMessage held(session, received.bytes);
            reply = dispatch_event(event, message, RT_HERE());
        }
        RT_LINE();
        RPOSTCOMMAND(kReturnMessage, reply);
    }
}

Value RMAIN()
{
    RT_ROUTINE("RMAIN");
    return RTSSENDCOMMAND(kMainLoopCommand);
}

int wait_depth()
{
    return current_session().wait_depth();
}

}  // namespace rt
