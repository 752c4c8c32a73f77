#include "session_table.h"

namespace web {

SessionTable::SessionTable(const GatewaySettings& settings) : m_settings(settings) {}

std::optional<SessionTable::Opened> SessionTable::open(AttachmentId attachment, Clock::time_point now)
{
    if (m_sessions.size() >= m_settings.max_sessions)
        return std::nullopt;
    SessionToken token = SessionToken::generate();
    // NOTE: 256 random bits do not repeat; the check costs nothing and keeps the key unique.
    while (m_by_token.count(token.secret()))
        token = SessionToken::generate();
    const SessionId id = m_next_id++;
    m_by_token.emplace(token.secret(), id);
    m_sessions.emplace(id, Entry{token, State{attachment, now}});
    return Opened{id, std::move(token)};
}

SessionTable::Attach SessionTable::attach(std::string_view token, AttachmentId attachment,
                                          Clock::time_point now)
{
    const std::optional<SessionToken> presented = SessionToken::parse(token);
    if (!presented)
        return {};
    const auto key = m_by_token.find(presented->secret());
    if (key == m_by_token.end())
        return {};
    Entry& entry = m_sessions.at(key->second);
    if (!(entry.token == *presented))
        return {};
    Attach result{Outcome::Attached, key->second, 0};
    if (entry.state.attachment && *entry.state.attachment != attachment) {
        result.outcome = Outcome::TookOver;
        result.previous = *entry.state.attachment;
    }
    entry.state = State{attachment, now};
    return result;
}

bool SessionTable::detach(SessionId id, AttachmentId attachment, Clock::time_point now)
{
    const auto it = m_sessions.find(id);
    if (it == m_sessions.end() || it->second.state.attachment != attachment)
        return false;
    it->second.state = State{std::nullopt, now};
    return true;
}

std::vector<SessionId> SessionTable::expire(Clock::time_point now)
{
    std::vector<SessionId> expired;
    for (const auto& [id, entry] : m_sessions) {
        if (!entry.state.attachment && now - entry.state.detached_since >= m_settings.grace_period)
            expired.push_back(id);
    }
    for (const SessionId id : expired)
        close(id);
    return expired;
}

bool SessionTable::close(SessionId id)
{
    const auto it = m_sessions.find(id);
    if (it == m_sessions.end())
        return false;
    m_by_token.erase(it->second.token.secret());
    m_sessions.erase(it);
    return true;
}

std::optional<Clock::time_point> SessionTable::next_expiry() const
{
    std::optional<Clock::time_point> first;
    for (const auto& [id, entry] : m_sessions) {
        if (entry.state.attachment)
            continue;
        const Clock::time_point due = entry.state.detached_since + m_settings.grace_period;
        if (!first || due < *first)
            first = due;
    }
    return first;
}

std::optional<SessionTable::State> SessionTable::state(SessionId id) const
{
    const auto it = m_sessions.find(id);
    if (it == m_sessions.end())
        return std::nullopt;
    return it->second.state;
}

std::string SessionTable::note_name(SessionId id) const
{
    const auto it = m_sessions.find(id);
    return "session " + std::to_string(id) +
           (it == m_sessions.end() ? std::string(" (gone)") : " (" + it->second.token.redacted() + ")");
}

}  // namespace web
