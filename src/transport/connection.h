#pragma once
// The one TCP connection to the peer: accepting or connecting, sending a frame whole, and
// receiving whole frames through an I/O-free frame reader. It moves bytes only: objects
// and TIDs are the session's business.
//
// Send and receive failures are shown in the "Connection failure: " box (SOCKET_ERROR).
// The socket stays held after a failure, until disconnect().
//
// NOTE: a failed send means the connection is broken for good (reset, timed out, shut), so
// the next receive ends the stream at once instead of handing out frames still queued from
// the peer: each of those would run a callback whose replies fail again, one box apiece (a
// terminal that sent a flood of events and vanished meant thousands of boxes).

#include <cstdint>
#include <string>
#include <string_view>

#include "rtserver/runtime/value.h"
#include "rtserver/transport/frame_reader.h"

namespace rt {

class Connection {
public:
    using Socket = std::int32_t;  // platform::sockets::Socket

    Connection() = default;
    ~Connection() { disconnect(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // RACCEPT: listens on the port (whole part modulo 65536; 0 lets the system choose) at
    // the listen address (below), accepts exactly one peer and closes the listening socket.
    // False when any step failed, or when the listen address is no dotted IPv4 address.
    bool accept(const Value& port);
    // Serves a connection that was handed to the process (socket activation, inetd) instead
    // of one accepted here: held as accept() holds its own, with the same socket options
    // where it is TCP (a local socket pair, as stunnel's exec mode passes, takes none).
    void adopt(Socket socket);
    // RCONNECT: connects to "tcp://host:port" (dotted IPv4 address or host name).
    bool connect(const Value& address);
    // RDISCONNECT: shuts the connection down and closes it; without one nothing happens.
    void disconnect();

    bool is_open() const { return !m_socket.is_nil(); }
    // The socket as a number; the invalid socket -1 while none is held, so that sends and
    // receives fail (and are reported) instead of touching some other handle.
    Value socket() const;

    // Sends all bytes of a frame; false once a failed send has been shown, the rest unsent.
    bool send_frame(std::string_view frame);

    // Blocks until the next frame is whole, a frame has been dropped, or the stream has
    // ended (a failed receive, shown first, ends it with the reason "receive failed"; after
    // a failed send it has ended already, with the reason "send failed").
    // Never reads past the end of the frame it is reading.
    frame::FrameReader::Result receive_frame();

private:
    Socket handle() const;

    // Holds `socket` as the connection, with a reader and a send state of its own.
    void hold(const Value& socket);

    Value m_socket;  // nil while no connection is held
    frame::FrameReader m_reader;
    bool m_send_failed = false;
};

// The local address that accept() listens on, for the whole process: a dotted IPv4 address
// such as "127.0.0.1", or empty (the default) for every local address. The program's set-up
// takes it from the server's settings.
void set_listen_address(std::string dotted_address);

// How long accept() and adopt() let a connection outlive a peer that vanished without
// closing it (transport/peer_timeout.h), for the whole process: whole seconds, 0 (the
// default) for no bound. The program's set-up takes it from the server's settings. The
// Windows builds set nothing (platform/sockets.h).
void set_peer_timeout_seconds(int seconds);

// Exactly `count` bytes from the socket, or nil after a failure (shown by SOCKET_ERROR).
Value RECV_BYTES(const Value& socket, std::int64_t count);

// RECV_BYTES into `out`, which has room for `count` bytes; false after a failure (shown).
bool receive_exactly(const Value& socket, char* out, std::int64_t count);

}  // namespace rt
