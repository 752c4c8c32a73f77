/*
 * Sessions live in one map by id, with a second map from token text to id and a third that counts
 * them by source. open() writes all three and close() undoes all three, which keeps them in step,
 * so expire() removes sessions through close(). attach() goes from token to id to entry and, like
 * detach(), changes only the entry's state. The buckets that limit new sessions are kept apart, in
 * a list ordered by use with an index into it, and can outlast the sessions they admitted.
 */
#include "session_table.h"

namespace web {

SessionTable::SessionTable(const GatewaySettings& settings) : m_settings(settings) {}

std::optional<SessionTable::Opened> SessionTable::open(AttachmentId attachment, Clock::time_point now)
{
    auto opened = open(attachment, std::string(), now);
    if (auto* session = std::get_if<Opened>(&opened))
        return std::move(*session);
    return std::nullopt;
}

std::variant<SessionTable::Opened, SessionTable::Refusal> SessionTable::open(AttachmentId attachment,
                                                                             const std::string& source,
                                                                             Clock::time_point now)
{
    if (m_sessions.size() >= m_settings.max_sessions)
        return Refusal::Full;
    if (from_source(source) >= m_settings.max_sessions_per_source)
        return Refusal::SourceFull;
    // NOTE: the last check, so that a refusal takes nothing from the bucket.
    if (!bucket_of(source, now).take(now))
        return Refusal::SourceTooFast;
    SessionToken token = SessionToken::generate();
    // NOTE: 256 random bits do not repeat; the check costs nothing and keeps the key unique.
    while (m_by_token.count(token.secret()))
        token = SessionToken::generate();
    const SessionId id = m_next_id++;
    m_by_token.emplace(token.secret(), id);
    // The entry takes its own copy of the token, since the last line moves the token out to the
    // caller.
    m_sessions.emplace(id, Entry{token, State{attachment, now}, source});
    ++m_per_source[source];
    return Opened{id, std::move(token)};
}

TokenBucket& SessionTable::bucket_of(const std::string& source, Clock::time_point now)
{
    if (const auto found = m_bucket_of.find(source); found != m_bucket_of.end()) {
        // Splicing relinks the node without copying it, so the iterators held in m_bucket_of stay
        // valid.
        m_buckets.splice(m_buckets.begin(), m_buckets, found->second);
    } else {
        m_buckets.push_front({source, TokenBucket(m_settings.new_session_burst, m_settings.new_sessions_per_second, now)});
        m_bucket_of.emplace(source, m_buckets.begin());
    }
    // NOTE: the one used longest ago is the likeliest to be full; each goes once, so this
    // costs no more than the buckets made.
    while (m_buckets.size() > 1 && (m_buckets.size() > kMaxSourceBuckets ||
                                    m_buckets.back().bucket.tokens(now) >= m_settings.new_session_burst)) {
        m_bucket_of.erase(m_buckets.back().source);
        m_buckets.pop_back();
    }
    // The loop above stops at one bucket, so the front one just used is still here even when it is
    // full.
    return m_buckets.front().bucket;
}

std::size_t SessionTable::from_source(const std::string& source) const
{
    const auto found = m_per_source.find(source);
    return found == m_per_source.end() ? 0 : found->second;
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
    // at() relies on open() and close() keeping both maps in step; an id without an entry would
    // throw.
    Entry& entry = m_sessions.at(key->second);
    if (!(entry.token == *presented))
        return {};
    Attach result{Outcome::Attached, key->second, 0};
    if (entry.state.attachment && *entry.state.attachment != attachment) {
        result.outcome = Outcome::TookOver;
        result.previous = *entry.state.attachment;
    }
    // The new state is what makes a late detach() from the previous page fail: if 9 takes the
    // session over from 7, detach(id, 7) finds 9 and changes nothing.
    entry.state = State{attachment, now};
    return result;
}

bool SessionTable::detach(SessionId id, AttachmentId attachment, Clock::time_point now)
{
    const auto it = m_sessions.find(id);
    // An empty optional differs from any number, so a second detach returns false and the grace
    // period still runs from the first.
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
    // Closing waits until the walk is over, because close() erases from the map that the loop
    // above iterates.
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
    // A count that reaches zero is erased, so the map does not grow with sources that have no
    // session left.
    if (const auto count = m_per_source.find(it->second.source); count != m_per_source.end() && --count->second == 0)
        m_per_source.erase(count);
    // The entry goes last, since its token and source are the keys for the erasures above.
    m_sessions.erase(it);
    return true;
}

std::optional<Clock::time_point> SessionTable::next_expiry() const
{
    std::optional<Clock::time_point> first;
    for (const auto& [id, entry] : m_sessions) {
        if (entry.state.attachment)
            continue;
        // expire() compares with >=, so a call at exactly this time already takes the session out.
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
