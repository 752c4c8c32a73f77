#pragma once
// TLS for the hosting tests: a throwaway CA made with the `openssl` program, and stunnel in
// server mode in front of a server (a listening one, or one process per connection), both
// in a folder the test owns. A test whose engines are missing skips (exit code 77).
//
//     test::tls::exit_skipped_unless_installed({"openssl", "stunnel4"});
//     const auto files = test::tls::make_test_certificates(work.path());
//     test::tls::Stunnel front(work.path(), {{"front", front_port, "127.0.0.1:" + backend}}, files);
//     ... TerminalEndpoint{"127.0.0.1", front_port, files.terminal_settings()} ...
//
// Everything runs on loopback. The processes are started through platform/child_process,
// so that the files compile everywhere; only the Linux builds run them.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "rtserver/client/terminal_endpoint.h"

namespace test::tls {

// Ends the test program with exit code 77 (skipped) and a line saying which programs are
// missing, unless each is found on PATH.
void exit_skipped_unless_installed(const std::vector<std::string>& programs);

// Runs a program to its end within `limit`, standard output and error to files in
// `directory`; std::runtime_error with its error output when it fails or is not done.
void run_program(const std::vector<std::string>& command, const std::filesystem::path& directory,
                 std::chrono::seconds limit = std::chrono::seconds(60));

// The files of a throwaway CA, PEM, all in one folder: EC keys, valid for two days.
struct TestCertificates {
    std::filesystem::path ca;               // "Test CA": the CA of the operator
    std::filesystem::path server;           // for "localhost" and 127.0.0.1 (serverAuth)
    std::filesystem::path server_key;
    std::filesystem::path elsewhere;        // from the same CA for "elsewhere.test" only
    std::filesystem::path elsewhere_key;
    std::filesystem::path client;           // the terminal's, CN "test terminal" (clientAuth)
    std::filesystem::path client_key;
    std::filesystem::path other_ca;         // "Other CA": trusted by nobody here
    std::filesystem::path other_server;     // from the other CA for "localhost"
    std::filesystem::path other_server_key;
    std::filesystem::path other_client;     // from the other CA (clientAuth)
    std::filesystem::path other_client_key;

    // A terminal's settings with the CA and the good client certificate, checking the
    // name "localhost".
    rt::client::TlsSettings terminal_settings() const;
};

// Makes the CA and its certificates in `directory` (created); std::runtime_error when
// `openssl` fails.
TestCertificates make_test_certificates(const std::filesystem::path& directory);

// One service of the front: TLS on 127.0.0.1:accept_port, the plain bytes to a server.
struct StunnelService {
    std::string name;
    int accept_port = 0;
    // "127.0.0.1:PORT" of a listening server; or empty with `exec` set.
    std::string connect;
    // A program (absolute path) and its arguments, started per connection on a socket
    // pair (stunnel's exec mode), its standard input and output the connection.
    std::vector<std::string> exec;
    // The server's certificate and key; empty: the test CA's one for "localhost".
    std::filesystem::path certificate;
    std::filesystem::path key;
    // A client certificate from the test CA is required, else none is asked for.
    bool require_client_certificate = true;
    // Further lines for the service's section ("sslVersionMax = TLSv1.2").
    std::vector<std::string> extra;

    // A service in front of a server listening on 127.0.0.1:server_port.
    static StunnelService in_front_of(std::string name, int accept_port, int server_port);
    // A service that starts the program per connection.
    static StunnelService starting(std::string name, int accept_port, std::vector<std::string> program);
};

// stunnel with the services given, in the foreground, for the object's lifetime. The
// constructor returns once stunnel has bound every accept port (std::runtime_error with
// its log when it ends first or does not within `limit`); the destructor kills it.
class Stunnel {
public:
    Stunnel(const std::filesystem::path& directory, const std::vector<StunnelService>& services,
            const TestCertificates& certificates,
            std::chrono::seconds limit = std::chrono::seconds(30));
    ~Stunnel();
    Stunnel(const Stunnel&) = delete;
    Stunnel& operator=(const Stunnel&) = delete;

    // What stunnel wrote so far (its log, at level "info").
    std::string log() const;
    // Whether stunnel still runs.
    bool running();

private:
    std::filesystem::path m_directory;
    platform::child_process::Child m_process;
};

// Whether a socket listens on 127.0.0.1:port or on every address (Linux: /proc/net/tcp),
// without connecting to it: a listening server that takes one connection is left alone.
bool listening_on(int port);
// Until listening_on(port) or `limit`; false when the time ran out.
bool wait_until_listening(int port, std::chrono::milliseconds limit);

}  // namespace test::tls
