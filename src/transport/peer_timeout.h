#pragma once
// How long a connection outlives a peer that vanished without closing it (unplugged,
// powered off, its network gone): no FIN or reset ever comes, so without a bound a blocked
// receive waits for ever. Keep-alive probes find a silent peer gone; the time-out for
// unacknowledged data finds one gone while data was on its way, or one that keeps its
// window shut. A peer that is there answers the probes however long it says nothing.
//
//     platform::sockets::set_peer_timeout(s, peer_timeout(120));
//
// The plan spends half the time waiting before the first probe and the rest probing, so
// that an idle connection costs one probe in `seconds / 2`; the kernel ends the connection
// at the first probe at or after `seconds` since the peer was last heard (so within
// `seconds` plus one probe interval).

#include "platform/sockets.h"

namespace rt {

// Probes after the idle time: several, so that one lost probe does not end a session.
inline constexpr int kPeerTimeoutProbes = 4;
// The kernel's bounds of the idle time and the interval (TCP_KEEPIDLE, TCP_KEEPINTVL).
inline constexpr int kMaxKeepAliveSeconds = 32767;

// The plan for `seconds` from 1 up (kMaxTerminalTimeoutSeconds at most): idle, interval and
// probes of at least 1 each, idle plus the probes' intervals within `seconds` (2 for 1).
platform::sockets::PeerTimeout peer_timeout(int seconds);

}  // namespace rt
