#pragma once
/// @file
/// Where a TestTerminal connects: a host and port, and TLS settings when the server sits
/// behind a TLS front (stunnel, HAProxy) that asks for a client certificate.
///
/// @code
/// TlsSettings tls;
/// tls.ca_file = "ca.pem";                 // the only CA the server's certificate may come from
/// tls.certificate_file = "client.pem";    // the terminal's own certificate ...
/// tls.key_file = "client.key";            // ... and its key
/// tls.server_name = "localhost";          // the name the server's certificate must carry
/// TestTerminal terminal(TerminalEndpoint{"127.0.0.1", front_port, tls});
/// @endcode

#include <optional>
#include <string>

namespace rt::client {

/// TLS for a terminal: PEM files, as the operator's CA issues them.
struct TlsSettings {
    /// The CA that the server's certificate must be issued by; the only one trusted (the
    /// system's CAs are not).
    std::string ca_file;
    /// The terminal's certificate for a front that asks for one; empty for none.
    std::string certificate_file;
    /// The certificate's private key (unencrypted); empty: it is in certificate_file.
    std::string key_file;
    /// The name the server's certificate must carry (a DNS name, or an IPv4 address for a
    /// certificate with an IP entry), also sent to the server as the name it is reached by;
    /// empty: the endpoint's host.
    std::string server_name;
};

/// A server to connect to, over TLS when `tls` is given.
struct TerminalEndpoint {
    /// An IPv4 address, or a name that resolves to one.
    std::string host = "127.0.0.1";
    /// The TCP port: the server's own, or its TLS front's.
    int port = 0;
    /// TLS settings; none for plain TCP.
    std::optional<TlsSettings> tls;
};

/// Whether this build of the client library speaks TLS: true where it was built with
/// OpenSSL (the Linux builds), false in the Windows builds, where a terminal for a TLS
/// endpoint throws HarnessError.
bool tls_available();

}  // namespace rt::client
