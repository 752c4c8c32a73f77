#pragma once
// The gateway's sessions: each has a token its page presents to come back, a number for
// notes, and a state: attached to one page's WebSocket, or detached since some time. A
// session detached for the grace period is taken out (its server connection is then
// closed by the caller); a page that presents the token of an attached session takes it
// over, and the page that had it is to be told. New sessions are bounded per source
// address as well: so many at once (max_sessions_per_source), and so many in a burst, then
// so many a second (a token bucket per address, new_session_burst, new_sessions_per_second);
// a page that comes back with its token is no new session. No sockets here, and time comes
// in as a parameter, so that tests drive it.
//
//     SessionTable table(settings);
//     auto opened = table.open(socket_number, "192.0.2.1", now);   // or why not
//     send_to_page(std::get<SessionTable::Opened>(opened).token.secret());
//     ...
//     table.detach(opened->id, socket_number, now);   // the WebSocket dropped
//     auto back = table.attach(token_from_page, other_socket, later);
//     for (SessionId gone : table.expire(now)) close_server_connection(gone);
//
// Attachments are the caller's numbers for its WebSocket connections; a number is never
// given to two of them.

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "gateway_settings.h"
#include "session_token.h"
#include "token_bucket.h"

namespace web {

// The gateway's number of a session: not secret, for notes and the caller's own tables.
using SessionId = std::uint64_t;
// The caller's number of one WebSocket connection.
using AttachmentId = std::uint64_t;

// Source addresses whose rate of new sessions is kept. A bucket that has filled up again
// holds nothing a new one would not, and goes; past this many, the one used longest ago goes
// too (its address may then open a burst again), so that many addresses cost no more.
inline constexpr std::size_t kMaxSourceBuckets = 16384;

class SessionTable {
public:
    explicit SessionTable(const GatewaySettings& settings);

    struct Opened {
        SessionId id;
        SessionToken token;
    };
    enum class Refusal {
        Full,             // the table holds max_sessions
        SourceFull,       // the source holds max_sessions_per_source
        SourceTooFast,    // the source's bucket of new sessions is empty
    };
    // A new session from `source` (the page's address, as the caller names it) attached to
    // `attachment`, or why not; detached sessions count: each holds a server connection.
    [[nodiscard]] std::variant<Opened, Refusal> open(AttachmentId attachment, const std::string& source,
                                                     Clock::time_point now);
    // The same from a source of no name (all such count as one); nothing when refused.
    [[nodiscard]] std::optional<Opened> open(AttachmentId attachment, Clock::time_point now);

    enum class Outcome {
        Attached,  // the session was detached, or had this attachment already
        TookOver,  // it had another attachment, `previous`, which is to be told and closed
        Unknown,   // no session has that token (never had, expired, ended, or no token)
    };
    struct Attach {
        Outcome outcome = Outcome::Unknown;
        SessionId id = 0;
        AttachmentId previous = 0;
    };
    // A page presents a token (untrusted text) on `attachment`.
    [[nodiscard]] Attach attach(std::string_view token, AttachmentId attachment, Clock::time_point now);

    // The attachment's WebSocket has gone: the session waits for its page from `now`. False,
    // and nothing changes, when the session is gone or has another attachment (it was taken
    // over, and the old WebSocket closes after the new one came).
    bool detach(SessionId id, AttachmentId attachment, Clock::time_point now);

    // Takes out the sessions detached for the grace period or longer by `now`, for the
    // caller to close their server connections.
    [[nodiscard]] std::vector<SessionId> expire(Clock::time_point now);
    // Takes out a session that ended (its server closed the connection); false when gone.
    bool close(SessionId id);
    // When the first detached session will expire; nothing when none is detached.
    std::optional<Clock::time_point> next_expiry() const;

    struct State {
        std::optional<AttachmentId> attachment;  // none while detached
        Clock::time_point detached_since;        // meaningful while detached
    };
    // The session's state; nothing when it is not in the table.
    std::optional<State> state(SessionId id) const;
    // The session as notes name it: its number and its redacted token.
    std::string note_name(SessionId id) const;
    // Sessions in the table.
    std::size_t size() const { return m_sessions.size(); }
    // Sessions in the table opened from `source`.
    std::size_t from_source(const std::string& source) const;
    // Source addresses whose bucket of new sessions is kept (at most kMaxSourceBuckets).
    std::size_t source_buckets() const { return m_buckets.size(); }

private:
    struct Entry {
        SessionToken token;
        State state;
        std::string source;
    };
    struct SourceBucket {
        std::string source;
        TokenBucket bucket;
    };
    // The source's bucket, first in the list from now on; those that filled up go.
    TokenBucket& bucket_of(const std::string& source, Clock::time_point now);

    GatewaySettings m_settings;
    std::unordered_map<SessionId, Entry> m_sessions;
    // NOTE: the token's text as the key: a hash lookup tells an attacker nothing that helps
    // to guess 256 bits, and the match is then confirmed in constant time.
    std::unordered_map<std::string, SessionId> m_by_token;
    std::unordered_map<std::string, std::size_t> m_per_source;
    // The buckets, the one used last first.
    std::list<SourceBucket> m_buckets;
    std::unordered_map<std::string, std::list<SourceBucket>::iterator> m_bucket_of;
    SessionId m_next_id = 1;
};

}  // namespace web
