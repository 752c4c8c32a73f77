#pragma once
// The host names the gateway answers to, against DNS rebinding: a foreign site whose name
// a DNS answer maps to this gateway's address would otherwise load the page and open
// sessions with the browser's own reach (a gateway on the loopback address included). A
// request's Host names what the browser thinks it talks to, so every request's Host must
// name an allowed host, and a WebSocket's Origin must be the page's own: the same host and
// port as the Host, of an allowed name. Names compare exactly (no wildcards), without case
// and without a trailing dot; the port is not compared with any list, since behind a
// front it is the front's.
//
//     AllowedHosts allowed(options.listen.host, settings.allowed_hosts);
//     if (!allowed.host(request[Host])) ... 421
//     if (!allowed.origin(request[Origin], request[Host], tls)) ... 403

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace web {

// The name of a Host header's "name[:port]" ("[v6]:port" for an IPv6 address), lower case,
// without brackets and trailing dot, and its port ("" when none); nothing when malformed.
struct Authority {
    std::string name;
    std::string port;
};
std::optional<Authority> parse_authority(std::string_view text);

// A name as --allow-host takes it: a host name (letters, digits, '-', '.') or an IP address,
// IPv6 with or without brackets, and no port; normalised as parse_authority() gives it.
std::optional<std::string> parse_allowed_host(std::string_view text);

class AllowedHosts {
public:
    // Always `localhost`, the loopback addresses (127.0.0.0/8, ::1) and `listen_host`, then
    // the names given (each as parse_allowed_host() reads it; a name it refuses is skipped).
    AllowedHosts(std::string_view listen_host, const std::vector<std::string>& names);

    // The Host header of a request (nothing: none was sent).
    bool host(std::optional<std::string_view> header) const;
    // The Origin of a WebSocket's upgrade (nothing: not from a browser's page, allowed),
    // with the request's Host: https (or http when the gateway speaks plain HTTP and may
    // stand behind a front that ends TLS), the Host's own name and port, an allowed name.
    bool origin(std::optional<std::string_view> origin, std::optional<std::string_view> host, bool tls) const;

private:
    bool allows(const std::string& name) const;

    std::unordered_set<std::string> m_names;
};

}  // namespace web
