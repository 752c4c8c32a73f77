#pragma once
// The gateway's sessions: each has a token its page presents to come back, a number for
// notes, and a state: attached to one page's WebSocket, or detached since some time. A
// session detached for the grace period is taken out (its server connection is then
// closed by the caller); a page that presents the token of an attached session takes it
// over, and the page that had it is to be told. No sockets here, and time comes in as a
// parameter, so that tests drive it.
//
//     SessionTable table(settings);
//     auto opened = table.open(socket_number, now);   // nothing when the table is full
//     send_to_page(opened->token.secret());
//     ...
//     table.detach(opened->id, socket_number, now);   // the WebSocket dropped
//     auto back = table.attach(token_from_page, other_socket, later);
//     for (SessionId gone : table.expire(now)) close_server_connection(gone);
//
// Attachments are the caller's numbers for its WebSocket connections; a number is never
// given to two of them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gateway_settings.h"
#include "session_token.h"

namespace web {

// The gateway's number of a session: not secret, for notes and the caller's own tables.
using SessionId = std::uint64_t;
// The caller's number of one WebSocket connection.
using AttachmentId = std::uint64_t;

class SessionTable {
public:
    explicit SessionTable(const GatewaySettings& settings);

    struct Opened {
        SessionId id;
        SessionToken token;
    };
    // A new session attached to `attachment`; nothing when the table holds max_sessions
    // (detached ones count: each holds a server connection).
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

private:
    struct Entry {
        SessionToken token;
        State state;
    };

    GatewaySettings m_settings;
    std::unordered_map<SessionId, Entry> m_sessions;
    // NOTE: the token's text as the key: a hash lookup tells an attacker nothing that helps
    // to guess 256 bits, and the match is then confirmed in constant time.
    std::unordered_map<std::string, SessionId> m_by_token;
    SessionId m_next_id = 1;
};

}  // namespace web
