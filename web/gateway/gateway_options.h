#pragma once
// rtweb's command line:
//
//   rtweb --server HOST:PORT [--listen HOST:PORT] [--page DIR] [--grace SECONDS]
//         [--max-sessions N] [--max-pending N] [--cert FILE --key FILE]
//
// --server is the application's server (behind socket activation, a fresh server per
// connection); --listen is where browsers connect (127.0.0.1:8080 unless given: a gateway
// is reached through a front, never straight from another host by default); --page is the
// folder of the page's files (default_page_folder() unless given); --max-pending bounds the
// browser connections not yet attached to a session; --cert and --key (both or neither,
// PEM, the certificate file with its chain) serve the page over HTTPS and its WebSocket
// over WSS.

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

    bool tls() const { return !certificate_file.empty(); }
};

// What went wrong on the command line, as one line for the user.
struct OptionsError {
    std::string text;
};

// "HOST:PORT" (a port from 0 to 65535; "[::1]:80" for an IPv6 host); nothing when not so.
std::variant<HostPort, OptionsError> parse_host_port(const std::string& text);
// The arguments after the program's name.
std::variant<GatewayOptions, OptionsError> parse_gateway_options(const std::vector<std::string>& args);

}  // namespace web
