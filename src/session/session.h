#pragma once
// The state of one session with the terminal: the connection, the object registry, how
// many levels of the session loop are waiting and the bytes of the messages they hold.
// MAIN opens a session for its whole run; everything that sends, receives, registers or
// dispatches works on the current one.
//
// Outside any scope the current session is the process's own, which lives until the
// process ends. A test gives itself a fresh one for its duration:
//
//     rt::ScopedSession session;   // connection, registry and wait depth as new
//
// Scopes nest; leaving one restores the session that was current before. The session's
// connection is shut down and closed when the session ends.

#include <cstddef>
#include <string>

#include "rtserver/session/object_registry.h"
#include "transport/connection.h"

namespace rt {

class Session {
public:
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Connection& connection() { return m_connection; }
    ObjectRegistry& registry() { return m_registry; }
    int wait_depth() const { return m_wait_depth; }
    // The bytes of the messages whose events the waiting levels are handling.
    std::size_t held_bytes() const { return m_held_bytes; }
    // The frame being sent is written here; kept between sends, so that a frame costs no
    // allocation of its own.
    std::string& send_buffer() { return m_send_buffer; }

    // One more level of the session loop for as long as it lives.
    class WaitLevel {
    public:
        explicit WaitLevel(Session& session) : m_session(session) { ++m_session.m_wait_depth; }
        ~WaitLevel() { --m_session.m_wait_depth; }
        WaitLevel(const WaitLevel&) = delete;
        WaitLevel& operator=(const WaitLevel&) = delete;

    private:
        Session& m_session;
    };

    // Counts a message of `bytes` as held by the session for as long as it lives.
    class HeldMessage {
    public:
        HeldMessage(Session& session, std::size_t bytes) : m_session(session), m_bytes(bytes)
        {
            m_session.m_held_bytes += m_bytes;
        }
        ~HeldMessage() { m_session.m_held_bytes -= m_bytes; }
        HeldMessage(const HeldMessage&) = delete;
        HeldMessage& operator=(const HeldMessage&) = delete;

    private:
        Session& m_session;
        std::size_t m_bytes;
    };

private:
    // NOTE: the registry is declared before the connection, so that the connection is
    // closed before the objects are let go.
    ObjectRegistry m_registry;
    Connection m_connection;
    int m_wait_depth = 0;
    std::size_t m_held_bytes = 0;
    std::string m_send_buffer;
};

Session& current_session();

// Makes a fresh session current for its lifetime.
class ScopedSession {
public:
    ScopedSession();
    ~ScopedSession();
    ScopedSession(const ScopedSession&) = delete;
    ScopedSession& operator=(const ScopedSession&) = delete;

    Session& operator*() { return m_session; }
    Session* operator->() { return &m_session; }

private:
    Session m_session;
    Session* m_previous;
};

}  // namespace rt
