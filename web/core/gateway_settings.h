#pragma once
// The gateway's limits, each a named default that a setting can change: how long a session
// waits for its page to come back, how many sessions one gateway holds, and how much and how
// fast a page may send. Time is steady-clock time, given to the parts as a parameter, so
// that tests drive it.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace web {

using Clock = std::chrono::steady_clock;

// A session whose page has gone keeps its server connection this long for the page to
// come back (a reload, a network drop, a laptop's sleep).
inline constexpr std::chrono::seconds kDefaultGracePeriod{60};
// Sessions one gateway holds, attached or waiting for their page; each is a server
// connection and a tree.
inline constexpr std::size_t kDefaultMaxSessions = 2000;
// One message from the page, in bytes, checked before it is parsed. The largest honest
// one is a typed text (kMaxTypedTextBytes) with its few fields.
inline constexpr std::size_t kMaxPageMessageBytes = 8 * 1024;
// Nesting of arrays and objects in a message from the page; the honest ones have 1.
inline constexpr int kMaxPageMessageDepth = 4;
// An edit's text as the page sends it, in bytes of UTF-8.
inline constexpr std::size_t kMaxTypedTextBytes = 4 * 1024;
// A menu command string as the page sends it, in bytes.
inline constexpr std::size_t kMaxCommandBytes = 1024;
// A page's actions (every message but typed text): a burst of this many at once, then this
// many a second (a token bucket per session). Typed text is bounded with every message, at
// kMessageBoundFactor times these (input_gate.h).
inline constexpr double kDefaultInputBurst = 100;
inline constexpr double kDefaultInputPerSecond = 50;

// Bytes of messages queued for one page that has not read them yet. A page this far
// behind is cut off; its session waits for it as for any dropped page, and the page that
// comes back starts from a snapshot, which is never larger than the tree.
inline constexpr std::size_t kMaxPageBacklogBytes = 4 * 1024 * 1024;
// A WebSocket silent this long has gone (a laptop that slept); it is pinged halfway, so an
// open page always answers in time. Its session then waits for its page.
inline constexpr std::chrono::seconds kPageIdleTimeout{20};
// A write to the page that has made no progress in this long finds a page that does not
// read: it is cut off. Most pages that fall behind are held back by their session instead
// (it stops reading from its server while its page is behind); kMaxPageBacklogBytes catches
// what that does not.
inline constexpr std::chrono::seconds kDefaultPageWriteTimeout = kPageIdleTimeout;

// Browser connections that have not attached to a session yet: HTTP connections (the
// page's files; a browser keeps a few open between requests) and WebSockets before their
// attach message. Each is cut after its own time-out. At this many, an HTTP connection
// kept idle between requests gives its place to a new one; without one, the new
// connection is closed as soon as it is accepted.
inline constexpr std::size_t kDefaultMaxPending = 256;
// A browser's TLS handshake, at most; one that has not finished by then is cut.
inline constexpr std::chrono::seconds kDefaultTlsHandshakeTimeout{10};
// Of kDefaultMaxPending, the places one source address may hold at once: a browser opens
// a few connections for the page's files and one WebSocket, so an address that holds more
// is not a person's browser, and the other places stay open for everyone else. At either
// bound the connection idle longest gives its place to the new one (an IPv6 source is its
// /64). Behind a front on the same host every browser has the front's address: raise it
// to kDefaultMaxPending there.
inline constexpr std::size_t kDefaultMaxPendingPerSource = 32;

// What one session's tree may hold, in objects and in bytes of the texts the server gave
// them (captions, texts, menus, edits). An honest application builds windows of tens of
// thousands of labels; past either bound the session ends, its page is told why, and its
// server is told as when a terminal is lost.
inline constexpr std::size_t kDefaultMaxSessionObjects = 100000;
inline constexpr std::size_t kDefaultMaxSessionBytes = 16 * 1024 * 1024;
// Boxes and dialog runs waiting at once in one session. Each awaited one is a level of the
// server's nested loop, so an honest application has a few; a window that goes answers
// every wait on it at once, and this bounds that work.
inline constexpr std::size_t kDefaultMaxSessionWaits = 1000;

// New sessions for one source address: at most this many at once, and new ones at a burst
// of kDefaultNewSessionBurst, then kDefaultNewSessionsPerSecond (a token bucket per
// address). A page that comes back with its token is no new session. Behind a front on
// the same host every browser has the front's address: raise these there.
inline constexpr std::size_t kDefaultMaxSessionsPerSource = 64;
inline constexpr double kDefaultNewSessionBurst = 16;
inline constexpr double kDefaultNewSessionsPerSecond = 2;

struct GatewaySettings {
    std::chrono::milliseconds grace_period = kDefaultGracePeriod;
    std::size_t max_sessions = kDefaultMaxSessions;
    double input_burst = kDefaultInputBurst;
    double input_per_second = kDefaultInputPerSecond;
    std::size_t max_pending = kDefaultMaxPending;
    std::chrono::milliseconds tls_handshake_timeout = kDefaultTlsHandshakeTimeout;
    std::chrono::milliseconds page_write_timeout = kDefaultPageWriteTimeout;
    std::size_t max_pending_per_source = kDefaultMaxPendingPerSource;
    std::size_t max_session_objects = kDefaultMaxSessionObjects;
    std::size_t max_session_bytes = kDefaultMaxSessionBytes;
    std::size_t max_session_waits = kDefaultMaxSessionWaits;
    std::size_t max_sessions_per_source = kDefaultMaxSessionsPerSource;
    double new_session_burst = kDefaultNewSessionBurst;
    double new_sessions_per_second = kDefaultNewSessionsPerSecond;
    // Host names a front serves the page under, beside those always allowed (the listen
    // address, localhost, the loopback addresses): any other Host or Origin is refused, so
    // that a foreign site whose name a rebinding DNS maps to this gateway cannot use it.
    std::vector<std::string> allowed_hosts;
};

}  // namespace web
