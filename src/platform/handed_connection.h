#pragma once
// A connection that whoever started the process hands to it, so that the server serves
// that one instead of listening for its own:
//   - socket activation (systemd's socket unit with Accept=yes, `systemd-socket-activate
//     --accept`): the connection is fd 3, meant for this process when LISTEN_PID is its
//     pid and LISTEN_FDS is at least 1;
//   - inetd (xinetd, tcpserver, stunnel's exec mode, `systemd-socket-activate --inetd`):
//     the connection is standard input (and output).
//
//     const handed_connection::Handed handed = handed_connection::take_activated();
//     if (handed.kind == handed_connection::Kind::Connection) serve(handed.socket);
//
// A descriptor handed in is served only when it is a connected stream socket (TCP, or a
// local socket pair as stunnel's exec mode passes); anything else, a listening socket
// among them (a socket unit with Accept=no), is refused with the reason. Once it has been
// looked at, LISTEN_PID, LISTEN_FDS and LISTEN_FDNAMES are taken out of the environment
// (nothing the server starts inherits them) and the connection is close-on-exec.
//
// In inetd mode standard output is the connection too: once it is taken, the connection
// moves to a descriptor of its own, standard input reads /dev/null and standard output
// writes to standard error, so that nothing written to standard output reaches the
// terminal. Where standard error is the connection as well (xinetd passes it so), it
// writes to /dev/null.
//
// Windows: nothing is ever handed in (take_activated() finds nothing, take_inetd() refuses).

#include <string>

#include "platform/sockets.h"

namespace platform::handed_connection {

enum class Kind {
    None,        // nothing was handed in: the server listens as usual
    Connection,  // `socket` is the connection to serve
    Refused,     // something was handed in that cannot be served: `refusal` says why
};

struct Handed {
    Kind kind = Kind::None;
    sockets::Socket socket = sockets::kNoSocket;
    std::string refusal;
};

// The socket activation's environment variables and the descriptor it passes first.
inline constexpr const char* kListenPidVariable = "LISTEN_PID";
inline constexpr const char* kListenFdsVariable = "LISTEN_FDS";
inline constexpr const char* kListenFdNamesVariable = "LISTEN_FDNAMES";
inline constexpr int kFirstActivatedDescriptor = 3;

// The connection socket activation handed to this process. None when LISTEN_PID is unset
// or another process's (the variables are then left alone), or LISTEN_FDS is 0.
Handed take_activated();

// The connection on standard input; never None.
Handed take_inetd();

}  // namespace platform::handed_connection
