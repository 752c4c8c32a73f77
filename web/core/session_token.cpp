/*
 * Turns random bytes into a token's hex text and accepts such text back from a page; generate()
 * and parse() both give exactly kTextLength lowercase digits, which redacted() and the comparison
 * build on.
 */
#include "session_token.h"

#include <array>

#include "random_bytes.h"

namespace web {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool is_lower_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

SessionToken SessionToken::generate()
{
    std::array<unsigned char, kBytes> bytes{};
    fill_random(bytes);
    std::string text;
    text.reserve(kTextLength);
    for (const unsigned char b : bytes) {
        // The high half goes first: 0xA3 becomes "a3".
        text.push_back(kHexDigits[b >> 4]);
        text.push_back(kHexDigits[b & 0x0F]);
    }
    return SessionToken(std::move(text));
}

std::optional<SessionToken> SessionToken::parse(std::string_view text)
{
    if (text.size() != kTextLength)
        return std::nullopt;
    // Upper case is refused rather than folded, so a token has one spelling as a map key.
    for (const char c : text) {
        if (!is_lower_hex(c))
            return std::nullopt;
    }
    return SessionToken(std::string(text));
}

std::string SessionToken::redacted() const
{
    return m_text.substr(0, kRedactedDigits) + "...";
}

bool operator==(const SessionToken& a, const SessionToken& b)
{
    if (a.m_text.size() != b.m_text.size())
        return false;
    unsigned char differ = 0;
    // Differences gather in one byte with no early exit, wherever the first one lies.
    for (std::size_t i = 0; i < a.m_text.size(); ++i)
        differ |= static_cast<unsigned char>(a.m_text[i] ^ b.m_text[i]);
    return differ == 0;
}

}  // namespace web
