#include "session/session.h"

namespace rt {

namespace {
Session*& current()
{
    // NOTE: the process's own session is never destroyed: objects in its registry may be
    // referenced from other static state that ends after it.
    static Session* process_session = new Session;
    static Session* session = process_session;
    return session;
}
}  // namespace

Session& current_session()
{
    return *current();
}

ScopedSession::ScopedSession() : m_previous(current())
{
    current() = &m_session;
}

ScopedSession::~ScopedSession()
{
    current() = m_previous;
}

}  // namespace rt
