/*
 * Turns Host and Origin header text into a normalised name and port, and tests the name against a
 * set that the constructor fills. Configured names and header text pass through the same
 * normalising helpers, so that a lookup is a plain string comparison. A parser gives nothing for
 * malformed text, and the check that called it then answers false. An Origin must also equal the
 * Host in name and port, so being an allowed name is not enough for it.
 */
#include "allowed_hosts.h"

#include <algorithm>
#include <cctype>

#include <arpa/inet.h>

namespace web {

namespace {

bool is_ipv6(const std::string& text)
{
    in6_addr address{};
    return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

bool is_loopback_ipv4(const std::string& text)
{
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

bool is_name_character(char c)
{
    // The cast matters: std::isalnum() of a negative char is undefined, and bytes from 0x80 up may
    // be negative.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

// Lower case, one trailing dot gone; nothing when empty or not a name's characters.
std::optional<std::string> normal_name(std::string_view text)
{
    // Only one dot goes, and before the test for emptiness: "localhost." becomes "localhost",
    // while "." becomes empty and is refused.
    if (text.ends_with('.'))
        text.remove_suffix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), is_name_character))
        return std::nullopt;
    std::string name(text);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

std::optional<std::string> normal_ipv6(std::string_view text)
{
    std::string address(text);
    std::transform(address.begin(), address.end(), address.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!is_ipv6(address))
        return std::nullopt;
    return address;
}

}  // namespace

std::optional<Authority> parse_authority(std::string_view text)
{
    Authority authority;
    std::string_view rest;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        // For "[::1]:8080" the bracket closes at 4, so the address is the 3 characters "::1" and
        // the rest is ":8080".
        const auto address = normal_ipv6(text.substr(1, close - 1));
        if (!address)
            return std::nullopt;
        authority.name = *address;
        rest = text.substr(close + 1);
    } else {
        // Without a colon, substr(0, npos) takes the whole text. An IPv6 address without brackets
        // fails here: "::1" has its first colon at 0, which leaves an empty name.
        const auto colon = text.find(':');
        const auto name = normal_name(text.substr(0, colon));
        if (!name)
            return std::nullopt;
        authority.name = *name;
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    }
    if (rest.empty())
        return authority;
    if (rest.front() != ':')
        return std::nullopt;
    rest.remove_prefix(1);
    // The order keeps std::stoul() from throwing: by then the text is one to five digits, 99999 at
    // most. "65536" passes the first tests and fails the last.
    if (rest.empty() || rest.size() > 5 ||
        !std::all_of(rest.begin(), rest.end(), [](unsigned char c) { return std::isdigit(c); }) ||
        std::stoul(std::string(rest)) > 65535)
        return std::nullopt;
    authority.port = std::string(rest);
    return authority;
}

std::optional<std::string> parse_allowed_host(std::string_view text)
{
    if (text.starts_with('[') && text.ends_with(']'))
        return normal_ipv6(text.substr(1, text.size() - 2));
    // No host name holds a colon, so this is an IPv6 address or nothing: "example.com:80" is
    // refused, not cut at its port.
    if (text.find(':') != std::string_view::npos)
        return normal_ipv6(text);
    return normal_name(text);
}

AllowedHosts::AllowedHosts(std::string_view listen_host, const std::vector<std::string>& names)
{
    m_names.insert("localhost");
    m_names.insert("::1");
    for (const std::string_view name : names) {
        if (const auto allowed = parse_allowed_host(name))
            m_names.insert(*allowed);
    }
    if (const auto listen = parse_allowed_host(listen_host))
        m_names.insert(*listen);
}

bool AllowedHosts::allows(const std::string& name) const
{
    return m_names.count(name) || is_loopback_ipv4(name);
}

bool AllowedHosts::host(std::optional<std::string_view> header) const
{
    if (!header)
        return false;
    const auto authority = parse_authority(*header);
    return authority && allows(authority->name);
}

bool AllowedHosts::origin(std::optional<std::string_view> origin, std::optional<std::string_view> host, bool tls) const
{
    if (!origin)
        return true;
    const auto scheme_end = origin->find("://");
    if (scheme_end == std::string_view::npos || !host)
        return false;
    const std::string_view scheme = origin->substr(0, scheme_end);
    // With TLS only "https" passes; without it "http" does too.
    if (scheme != "https" && (tls || scheme != "http"))
        return false;
    const auto from = parse_authority(origin->substr(scheme_end + 3));
    const auto to = parse_authority(*host);
    return from && to && from->name == to->name && from->port == to->port && allows(from->name);
}

}  // namespace web
