#pragma once
// rtweb's command line (gateway_usage() gives it whole):
//
//   rtweb --server HOST:PORT [--listen HOST:PORT] [--page DIR] [--grace SECONDS]
//         [--max-sessions N] [--max-pending N] [--cert FILE --key FILE] [--allow-host NAME]...
//         [--max-pending-per-source N] [--max-sessions-per-source N] [--new-sessions-burst N]
//         [--new-sessions-per-second RATE] [--max-session-objects N] [--max-session-bytes N]
//   rtweb --help
//
// --server is the application's server (behind socket activation, a fresh server per
// connection); --listen is where browsers connect (127.0.0.1:8080 unless given: a gateway
// is reached through a front, never straight from another host by default); --page is the
// folder of the page's files (default_page_folder() unless given); --max-pending bounds the
// browser connections not yet attached to a session; --cert and --key (both or neither,
// PEM, the certificate file with its chain) serve the page over HTTPS and its WebSocket
// over WSS; --allow-host (repeated) adds a host name a front serves the page under; the
// others set the limits of gateway_settings.h that bear their names.

#include <string>
#include <variant>
#include <vector>

#include "gateway_settings.h"

namespace web {

struct HostPort {
    std::string host;
    unsigned short port = 0;
};

struct GatewayOptions {
    HostPort server;
    HostPort listen{"127.0.0.1", 8080};
    std::string page_folder;  // empty: default_page_folder()
    std::string certificate_file;  // with key_file: TLS; both empty: plain
    std::string key_file;
    GatewaySettings settings;
    bool help = false;  // --help: the usage, and nothing else

    bool tls() const { return !certificate_file.empty(); }
};

// What went wrong on the command line, as one line for the user.
struct OptionsError {
    std::string text;
};

// "HOST:PORT" (a port from 0 to 65535; "[::1]:80" for an IPv6 host); nothing when not so.
std::variant<HostPort, OptionsError> parse_host_port(const std::string& text);
// What rtweb --help prints: the command line and a line on each option.
std::string gateway_usage();
// The arguments after the program's name. --help anywhere gives options with `help` set
// and nothing else read.
std::variant<GatewayOptions, OptionsError> parse_gateway_options(const std::vector<std::string>& args);

}  // namespace web
