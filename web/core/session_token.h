#pragma once
// A session's token: what a page presents to come back to its session. 256 random bits
// from the kernel, as 64 lowercase hex digits. It is a secret of the page's: it goes to
// the page and nowhere else, never into a log; notes name a session by redacted() (or by
// the gateway's own session number).
//
//     const SessionToken token = SessionToken::generate();
//     send_to_page(token.secret());
//     note("session " + token.redacted() + " opened");
//     std::optional<SessionToken> presented = SessionToken::parse(text_from_page);

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace web {

class SessionToken {
public:
    // Random bytes in a token (at least 16, 128 bits, are needed to be unguessable).
    static constexpr std::size_t kBytes = 32;
    // Its length as text.
    static constexpr std::size_t kTextLength = 2 * kBytes;
    // Hex digits of the token that redacted() shows.
    static constexpr std::size_t kRedactedDigits = 6;

    // A new token from the kernel's random source.
    static SessionToken generate();
    // The token a page presented, when it has the form of one (kTextLength lowercase hex
    // digits); nothing otherwise.
    static std::optional<SessionToken> parse(std::string_view text);

    // The token as the page holds it. Only for the page.
    const std::string& secret() const { return m_text; }
    // A form for notes that does not give the token away: its first few digits and "...".
    std::string redacted() const;

    // In constant time, so that a comparison tells nothing of how much of a guess was right.
    friend bool operator==(const SessionToken& a, const SessionToken& b);

private:
    explicit SessionToken(std::string text) : m_text(std::move(text)) {}

    std::string m_text;
};

}  // namespace web
