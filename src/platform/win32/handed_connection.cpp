#include "platform/handed_connection.h"

namespace platform::handed_connection {

// A Windows server always listens for its terminal: no starter hands it a socket.

Handed take_activated()
{
    return {};
}

Handed take_inetd()
{
    return {Kind::Refused, sockets::kNoSocket,
            "a connection handed in on standard input (inetd mode) is served only by the "
            "Linux build; this one listens for its terminal"};
}

}  // namespace platform::handed_connection
