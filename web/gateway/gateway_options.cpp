/*
 * Turns the command line into a GatewayOptions or a one-line error, stopping at the first thing
 * wrong. parse_gateway_options() walks the arguments in pairs of name and value: most counts go
 * through the kCountOptions table, the other options through a branch of their own, and the number
 * helpers check text and range together. Rules that involve several options are checked after the
 * loop, when all have been read.
 */
#include "gateway_options.h"

#include <algorithm>
#include <charconv>

#include "allowed_hosts.h"

namespace web {

namespace {

// A whole number from `low` to `high`, the whole text and nothing else.
bool whole_number(const std::string& text, unsigned long long low, unsigned long long high,
                  unsigned long long& out)
{
    // from_chars skips no spaces and takes no sign for an unsigned number, so " 5", "+5" and "-1"
    // fail. "80x" reads 80 but stops before the end, and a number too large for the type sets
    // `error`. `out` may have been written even when the result is false: "70000" as a port leaves
    // 70000 there.
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, out);
    return !text.empty() && error == std::errc() && ptr == end && out >= low && out <= high;
}

// A number above 0 up to `high`, as "2" or "0.5", the whole text and nothing else.
bool positive_number(const std::string& text, double high, double& out)
{
    const char* end = text.data() + text.size();
    // The fixed format takes no exponent: "1e3" stops at the "e" and is refused. "inf" and "nan"
    // can be read as numbers, but the first is above `high` and the second fails `out > 0`.
    const auto [ptr, error] = std::from_chars(text.data(), end, out, std::chars_format::fixed);
    return !text.empty() && error == std::errc() && ptr == end && out > 0 && out <= high;
}

// The whole numbers of the command line: the option, its range, where it goes.
struct CountOption {
    const char* name;
    unsigned long long low;
    unsigned long long high;
    // A pointer to a member lets one branch of the parser store into whichever setting the row
    // names.
    std::size_t GatewaySettings::*field;
};
// A row here is all the parser needs for a new count, with its error text built from the bounds.
// gateway_usage() is written by hand and needs its own line.
constexpr CountOption kCountOptions[] = {
    {"--max-sessions", 1, 1000000, &GatewaySettings::max_sessions},
    {"--max-pending", 1, 1000000, &GatewaySettings::max_pending},
    {"--max-pending-per-source", 1, 1000000, &GatewaySettings::max_pending_per_source},
    {"--max-sessions-per-source", 1, 1000000, &GatewaySettings::max_sessions_per_source},
    {"--max-session-objects", 1, 100000000, &GatewaySettings::max_session_objects},
    {"--max-session-bytes", 1024, 1ULL << 32, &GatewaySettings::max_session_bytes},
    {"--max-session-waits", 1, 100000, &GatewaySettings::max_session_waits},
};

// The upper bound of the rate options.
constexpr double kMaxRate = 1000000;

}  // namespace

std::string gateway_usage()
{
    // The defaults in brackets are plain text, not read from the settings, so a changed default
    // has to be changed here too.
    return "usage: rtweb --server HOST:PORT [--listen HOST:PORT] [--page DIR] [--grace SECONDS]\n"
           "             [--max-sessions N] [--max-pending N] [--cert FILE --key FILE] [--allow-host NAME]...\n"
           "             [--max-pending-per-source N] [--max-sessions-per-source N]\n"
           "             [--new-sessions-burst N] [--new-sessions-per-second RATE]\n"
           "             [--max-session-objects N] [--max-session-bytes N] [--max-session-waits N]\n"
           "       rtweb --help\n"
           "The applications of the server at HOST:PORT in a web browser.\n"
           "  --listen HOST:PORT           where browsers connect (127.0.0.1:8080)\n"
           "  --page DIR                   the page's files (rtweb-page beside the program)\n"
           "  --grace SECONDS              how long a session waits for its page to come back (60)\n"
           "  --max-sessions N             sessions of the gateway, waiting ones included (2000)\n"
           "  --max-pending N              browser connections not attached to a session (256)\n"
           "  --max-pending-per-source N   of those, from one address (32)\n"
           "  --max-sessions-per-source N  sessions opened from one address (64)\n"
           "  --new-sessions-burst N       new sessions from one address at once (16)\n"
           "  --new-sessions-per-second RATE  and then a second (2)\n"
           "  --max-session-objects N      objects one session's tree may hold (100000)\n"
           "  --max-session-bytes N        bytes of text one session's tree may hold (16777216)\n"
           "  --max-session-waits N        boxes and dialog runs one session may have waiting (1000)\n"
           "  --cert FILE --key FILE       TLS: the page over HTTPS, its WebSocket over WSS\n"
           "  --allow-host NAME            a host name the page is served under, beside the listen\n"
           "                               address, localhost and the loopback addresses (repeatable)\n"
           "  --help                       this text\n";
}

std::variant<HostPort, OptionsError> parse_host_port(const std::string& text)
{
    // The last colon parts host from port, so the colons of an IPv6 address stay in the host:
    // "[::1]:80" splits into "[::1]" and 80, and the brackets are then taken off. ":80" is refused
    // here, "[]:80" below, once its host turns out empty. Port 0 passes, which for --listen leaves
    // the choice to the system.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return OptionsError{"\"" + text + "\" is not HOST:PORT"};
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    unsigned long long port = 0;
    if (host.empty() || !whole_number(text.substr(colon + 1), 0, 65535, port))
        return OptionsError{"\"" + text + "\" is not HOST:PORT"};
    return HostPort{host, static_cast<unsigned short>(port)};
}

std::variant<GatewayOptions, OptionsError> parse_gateway_options(const std::vector<std::string>& args)
{
    GatewayOptions options;
    // Searched for before anything is parsed, so help is given even when other arguments are wrong
    // or --server is absent.
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        options.help = true;
        return options;
    }
    bool has_server = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        // Every option but --help takes one value, so a name in last place is an error.
        if (i + 1 >= args.size())
            return OptionsError{name.starts_with("--") ? name + " needs a value" : "unknown argument \"" + name + "\""};
        // The value is taken as it stands, even when it looks like an option: "--page --cert"
        // makes "--cert" the folder. The increment here and the loop's own together move on by a
        // pair.
        const std::string& value = args[++i];
        unsigned long long n = 0;
        double rate = 0;
        const auto count = std::find_if(std::begin(kCountOptions), std::end(kCountOptions),
                                        [&name](const CountOption& o) { return name == o.name; });
        if (count != std::end(kCountOptions)) {
            if (!whole_number(value, count->low, count->high, n))
                return OptionsError{name + " needs a number from " + std::to_string(count->low) + " to " +
                                    std::to_string(count->high)};
            options.settings.*(count->field) = static_cast<std::size_t>(n);
        } else if (name == "--server" || name == "--listen") {
            auto read = parse_host_port(value);
            if (auto* error = std::get_if<OptionsError>(&read))
                return *error;
            (name == "--server" ? options.server : options.listen) = std::get<HostPort>(read);
            // Kept once set, so a --listen after --server does not clear it. A repeated option
            // overwrites its earlier value, except --allow-host, which adds to a list.
            has_server = has_server || name == "--server";
        } else if (name == "--page") {
            options.page_folder = value;
        } else if (name == "--grace") {
            if (!whole_number(value, 1, 24 * 3600, n))
                return OptionsError{"--grace needs seconds from 1 to 86400"};
            options.settings.grace_period = std::chrono::seconds(n);
        } else if (name == "--new-sessions-burst") {
            // Read as a whole number but stored as a double, so it cannot be a row of the table,
            // whose fields are std::size_t.
            if (!whole_number(value, 1, 1000000, n))
                return OptionsError{"--new-sessions-burst needs a number from 1 to 1000000"};
            options.settings.new_session_burst = static_cast<double>(n);
        } else if (name == "--new-sessions-per-second") {
            if (!positive_number(value, kMaxRate, rate))
                return OptionsError{"--new-sessions-per-second needs a number above 0 up to 1000000 (0.5, say)"};
            options.settings.new_sessions_per_second = rate;
        } else if (name == "--allow-host") {
            const auto allowed = parse_allowed_host(value);
            if (!allowed)
                return OptionsError{"--allow-host needs a host name or address without a port, not \"" + value + "\""};
            options.settings.allowed_hosts.push_back(*allowed);
        } else if (name == "--cert" || name == "--key") {
            // An empty name would look like an option not given: with both empty, the pair check
            // below would pass and the gateway would serve plain TCP although TLS was asked for.
            if (value.empty())
                return OptionsError{name + " needs a file"};
            (name == "--cert" ? options.certificate_file : options.key_file) = value;
        } else {
            return OptionsError{"unknown argument \"" + name + "\""};
        }
    }
    if (!has_server)
        return OptionsError{"--server HOST:PORT is needed"};
    // The two differ only when exactly one file was given; both or neither pass.
    if (options.certificate_file.empty() != options.key_file.empty())
        return OptionsError{"--cert and --key go together"};
    return options;
}

}  // namespace web
