#pragma once
/// @file
/// The session with the terminal: the program entry, the send-and-wait command, and the
/// loop that receives messages and dispatches the terminal's events to event callbacks
/// until the awaited reply arrives.
///
/// Waits nest: an event callback may send an awaited command of its own, which runs one
/// more level of the same loop; the first "return" that arrives ends the innermost level.

#include <cstddef>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

#include "rtserver/runtime/program.h"
#include "rtserver/runtime/value.h"
#include "rtserver/session/messaging.h"
#include "rtserver/wire.h"  // kDefaultPort, the reply and main-loop names

namespace rt {

/// Levels of waiting beyond this many answer further events with nil without calling their
/// callbacks, so that a terminal that never answers cannot overflow the stack. Applications
/// nest a handful of levels; a level costs a few kilobytes of stack at most.
inline constexpr int kMaxWaitDepth = 200;

/// The messages whose events the waiting levels are handling may hold this many bytes
/// together, counted by their frames' body lengths: an event whose message would take them
/// past it is answered with nil without calling its callback, as are events past
/// kMaxWaitDepth. A level keeps its message while its callback runs, and the callback may
/// keep a copy of its argument while it waits (the demo's box shows the command string), so
/// a terminal that sent 16 MiB commands and never answered would otherwise hold gigabytes.
/// Messages of this system are a few hundred bytes; four of the largest frames fit.
inline constexpr std::size_t kMaxWaitBytes = 64u * 1024u * 1024u;

/// Builds the application's user interface on the terminal once it is connected: the frame
/// window with its callback, events, menu and MDI client. Everything it sends is posted.
using FrameSetup = std::function<void()>;

/// The listening port for the first command-line argument: the decimal number it begins
/// with, or kDefaultPort (9215) when it is absent or that number is not above 0.
double port_from_argument(const std::string* argument);

/// Start procedure: starts the socket library (version 1.1).
void RTSINIT(CommandLine arguments);
/// Exit procedure: cleans the socket library up.
void RTSEXIT();

/// The first command-line argument that makes the server serve the connection on its
/// standard input (inetd, tcpserver, stunnel's exec mode) instead of listening.
inline constexpr std::string_view kInetdArgument = "--inetd";

/// The entry: in a session of its own, take one terminal, let the application build its
/// frame, run the terminal's main loop and disconnect (on every way out). Returns the exit
/// code (1 when no terminal could be taken or the session is lost, else 0).
///
/// The terminal is the connection that the process was handed, where it was handed one:
/// with kInetdArgument first, the connection on standard input; started by socket
/// activation for it (LISTEN_PID is its pid, LISTEN_FDS at least 1), the connection on
/// fd 3. A descriptor handed in that is not a connected stream socket (a listening one, as
/// a socket unit with Accept=no passes) is refused with a note on standard error: exit code
/// 1, nothing sent. Otherwise the server listens on the port of the first argument.
/// (platform/handed_connection.h says what is done to the environment and descriptors.)
int MAIN(CommandLine arguments, const FrameSetup& setup);

/// Sends a command with the await bit and returns the value of its reply:
/// RTSSENDCOMMAND(commands::kMessageBox, frame, text, caption, 64). As with RPOSTCOMMAND,
/// the message is written from the arguments as they are, not built as an array first;
/// they live until the reply has come, so that reports taken while the command waits show
/// them.
Value send_command(MessageElements elements,
                   std::source_location where = std::source_location::current());

namespace detail {

template <class... V>
Value send_values(std::source_location where, const V&... values)
{
    const Value* const elements[] = {&values...};
    return send_command(elements, where);
}

}  // namespace detail

/// Sends the command `name` with these arguments and the await bit, and returns the value
/// of its reply (send_command).
template <class... A>
Value RTSSENDCOMMAND(CommandName name, A&&... arguments)
{
    return detail::send_values(name.where, name.name,
                               detail::element_value(std::forward<A>(arguments))...);
}

/// Receives and dispatches until a reply arrives; returns the reply's value. Only the known
/// events (kKnownEvents) are dispatched and answered; other messages are skipped.
Value RTSPROCESS();

/// Sends the awaited "#RtcMain" and returns once the terminal's main loop has ended.
Value RMAIN();

/// How many levels of RTSPROCESS are waiting right now.
int wait_depth();

}  // namespace rt
