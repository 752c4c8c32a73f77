#pragma once
/// @file
/// Messages on the current session's connection: accepting or connecting the terminal,
/// sending messages (objects travel as their TIDs) and receiving them (TIDs come back as
/// the registry's objects).
///
/// Send and receive failures are shown in the "Connection failure: " box. After a send
/// failure the connection's later sends do nothing (the failure is shown once), and the next
/// receive ends the session; a receive failure ends the session: RRECV throws SessionLost, which
/// unwinds every waiting level to the entry.

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>

#include "rtserver/runtime/value.h"
#include "rtserver/session/marshalling.h"

namespace rt {

/// Thrown by RRECV when no further message can arrive (the peer closed the connection, it
/// broke, or it sent a frame whose length cannot be trusted).
/// NOTE: deliberately not a std::exception, so that application code catching those does
/// not swallow the end of the session.
struct SessionLost {
    std::string reason;  ///< Why, in one line.
};

/// Listens on the port (whole part modulo 65536; 0 lets the system choose), accepts exactly
/// one terminal and closes the listening socket. False when any step failed.
bool RACCEPT(const Value& port);
/// Connects to "tcp://host:port" (dotted IPv4 address or host name). False when it failed.
bool RCONNECT(const Value& address);
/// Shuts the connection down and closes it; without a connection nothing visible happens.
void RDISCONNECT();
/// True while the current session has an open connection.
bool connected();

/// Sends one message. Top-level objects travel as their TIDs with their flag bits set.
/// `await` sets the await bit: the terminal is to answer it with "return".
void RSEND(bool await, const Value& message,
           std::source_location where = std::source_location::current());

/// The name of a posted or awaited command, with the place it was sent from, so that the
/// connection-failure box can name the caller's line.
struct CommandName {
    Value name;                  ///< The command's name ("Show").
    std::source_location where;  ///< Where the command was sent from.
    /// Takes the name (anything a Value is made from); `w` defaults to the caller's place.
    template <class T>
    CommandName(T&& n, std::source_location w = std::source_location::current())
        : name(std::forward<T>(n)), where(w)
    {
    }
};

/// What a routine that sends a message given as its elements shows in reports: the message,
/// built only when a report asks for it (an ArgsView's describe, its context the elements).
void describe_message(const void* elements, Array& out);

/// Sends a message given as its elements, as RSEND sends the array of them; the routine
/// above it in reports is the one at `called_from`.
void send_elements(bool await, MessageElements elements, std::source_location called_from);

/// Sends a message without asking for a reply: RPOSTCOMMAND("Show", object, true). The
/// message is written from the arguments as they are, not built as an array first.
void post_elements(MessageElements elements,
                   std::source_location where = std::source_location::current());

namespace detail {

// An argument as an element: a Value is passed on as it is, anything else becomes one.
template <class T>
decltype(auto) element_value(T&& argument)
{
    if constexpr (std::is_same_v<std::remove_cvref_t<T>, Value>)
        return static_cast<const Value&>(argument);
    else
        return Value(std::forward<T>(argument));
}

// NOTE: the elements that element_value makes are temporaries of the caller's full
// expression, so they live until the message has been sent.
template <class... V>
void post_values(std::source_location where, const V&... values)
{
    const Value* const elements[] = {&values...};
    post_elements(elements, where);
}

}  // namespace detail

/// Sends the command with these arguments without asking for a reply, and returns nil:
/// `RPOSTCOMMAND("Show", object, true)`. Each argument is an element as it is (a Value) or
/// as the Value made from it; objects travel as their TIDs.
template <class... A>
Value RPOSTCOMMAND(CommandName name, A&&... arguments)
{
    detail::post_values(name.where, name.name,
                        detail::element_value(std::forward<A>(arguments))...);
    return {};
}

/// One received message (receive_message).
struct ReceivedMessage {
    Value message;       ///< The message, flagged elements turned back into their objects.
    bool await = false;  ///< The sender waits for a reply.
    /// The length of the frame's body: about the bytes that `message` holds.
    std::size_t bytes = 0;
};

/// Blocks until one whole message has arrived and returns it, flagged elements turned back
/// into their objects (nil for a TID that the registry does not hold). A frame that cannot
/// be decoded is noted and skipped. Throws SessionLost when no message can arrive any more.
ReceivedMessage receive_message();
/// The same, with the await flag as an out-parameter.
Value RRECV(bool& await);

}  // namespace rt
