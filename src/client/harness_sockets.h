#pragma once
// The harness's own use of sockets: the socket library started for the harness, loopback
// connections, and the connections of this process's test terminals by port, so that the
// teardown of an in-process server can cut its terminal off: the server's thread waits in a
// receive that only its connection can end.

#include <chrono>

#include "platform/sockets.h"
#include "transport/peer_address.h"

namespace rt::client {

// Starts the socket library once for the process (Windows needs it before any socket call)
// and keeps it started, whatever the servers in this process start and clean up.
void start_socket_library();

// A connected socket to the address within `timeout`, or kNoSocket.
platform::sockets::Socket connect_to(const PeerAddress& peer, std::chrono::milliseconds timeout);
// The same to 127.0.0.1:port.
platform::sockets::Socket connect_loopback(int port, std::chrono::milliseconds timeout);

// The terminals' connections: noted when made, forgotten before they are closed.
void note_terminal_connection(int port, platform::sockets::Socket socket);
void forget_terminal_connection(platform::sockets::Socket socket);
// Shuts down the connections to `port` (their terminals still own and close them): the
// server sees its peer gone, and the terminal a lost session.
void cut_terminal_connections(int port);

}  // namespace rt::client
