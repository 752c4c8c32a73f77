// rtterminal through a TLS front (stunnel with a throwaway CA, in front of the real rtserver
// listening as usual), offscreen: the demo tour ends 0, and every failure ends 1 with one
// clear line on standard error and reaches no server.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <thread>

#include "demo/demo_app.h"
#include "platform/child_process.h"
#include "rtserver/client/server_under_test.h"
#include "rtserver/session/server_program.h"
#include "support/loopback.h"
#include "support/tls_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace child_process = platform::child_process;
using rt::client::claim_loopback_port;
using rt::client::PortClaim;
using rt::client::ServerUnderTest;
using test::tls::StunnelService;
using test::tls::TestCertificates;

// The exit code expected when the connection or the TLS set-up fails. Wrong arguments have their
// own code, so a test can tell a refused connection from a command line that was never tried.
constexpr int kExitLost = 1;
constexpr int kExitUsage = 64;
// Only a guard against a terminal that hangs. It has to stay well above the few seconds for which
// the terminal tries again.
constexpr std::chrono::seconds kTerminalLimit{60};
const char* const kTourPictures[] = {"frame-with-mdi-child.png", "layout-test.png", "widgets-test.png",
                                     "message-box.png"};

// The default of -1 equals none of the expected codes 0, 1 and 64, so a terminal that could not be
// started fails the caller's check too.
struct TerminalRun {
    int exit_code = -1;
    std::vector<std::string> own_lines;  // standard error's lines that start "rtterminal: "
};

// A file that cannot be opened gives an empty string and no error, so a caller sees it as a file
// without content.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The directory and the certificates are made once and shared by the tests. Each test brings its
// own server, claims and front, and goes through run_terminal to start the program and collect its
// result.
class TlsTerminal : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
#ifndef RT_TERMINAL_BINARY
        std::fprintf(stderr, "skipped: this build has no rtterminal\n");
        // Ends the whole test program before any test has run. 77 is the exit code that test
        // runners such as Automake's take as skipped.
        std::exit(77);
#endif
        test::tls::exit_skipped_unless_installed({"openssl", "stunnel4"});
        directory = fs::temp_directory_path() / ("rt-tls-terminal-" + std::to_string(::getpid()));
        fs::create_directories(directory);
        certificates = test::tls::make_test_certificates(directory / "ca");
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }

    // rtterminal with the arguments, offscreen, to its end (killed after kTerminalLimit).
    static TerminalRun run_terminal(const std::vector<std::string>& arguments)
    {
#ifdef RT_TERMINAL_BINARY
        std::vector<std::string> command = {RT_TERMINAL_BINARY};
#else
        // Only there so that the code compiles without the binary: SetUpTestSuite has ended the
        // program before this could run.
        std::vector<std::string> command;
#endif
        command.insert(command.end(), arguments.begin(), arguments.end());
        // The output files have fixed names, so two runs must not overlap within one test program.
        const fs::path err = directory / "terminal-stderr.txt";
        std::string error;
        std::optional<child_process::Child> child = child_process::start(
            command, directory.string(), (directory / "terminal-stdout.txt").string(), err.string(), error);
        if (!child) {
            ADD_FAILURE() << "cannot start rtterminal: " << error;
            return {};
        }
        const auto deadline = std::chrono::steady_clock::now() + kTerminalLimit;
        TerminalRun run;
        std::optional<int> code;
        // The optional is empty while the child runs. The loop tests whether there is a value, not
        // what it is, so an exit code of 0 ends it as well.
        while (!(code = child_process::exit_code(*child))) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "rtterminal did not end within " << kTerminalLimit.count() << " s";
                // The child is killed so that it does not outlive the test, and the loop is left
                // with a code set, which the line after it reads.
                code = child_process::kill(*child);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        run.exit_code = *code;
        // Read only after the child has ended, when nothing more is written to the file.
        std::istringstream lines(read_file(err));
        for (std::string line; std::getline(lines, line);) {
            // Searching backwards from position 0 can only match at the start, so this is a prefix
            // test. Lines that libraries write to standard error are left out and do not upset the
            // count of lines.
            if (line.rfind("rtterminal: ", 0) == 0)
                run.own_lines.push_back(line);
        }
        return run;
    }

    // NOTE: "localhost" may name ::1 first (Debian's /etc/hosts), where the claim of a port
    // (IPv4) keeps no other program away; the server's certificate carries 127.0.0.1 too.
    static std::vector<std::string> tls_arguments(int port, const std::string& host = "127.0.0.1")
    {
        return {host + ":" + std::to_string(port), "--tls", "--ca", certificates.ca.string(),
                "--cert", certificates.client.string(), "--key", certificates.client_key.string()};
    }

    // The whole tour through the front; its pictures in a folder of their own.
    static void expect_tour(const std::vector<std::string>& arguments, const std::string& name)
    {
        // The name must differ between the tours of this program, or pictures from an earlier tour
        // could satisfy the check below.
        const fs::path pictures = directory / ("pictures-" + name);
        std::vector<std::string> tour = arguments;
        tour.insert(tour.end(), {"--screenshots", pictures.string()});
        // With --screenshots the terminal goes through the tour by itself and ends, so
        // run_terminal needs no input for it.
        const TerminalRun run = run_terminal(tour);
        EXPECT_EQ(run.exit_code, 0) << ::testing::PrintToString(run.own_lines);
        for (const char* picture : kTourPictures)
            EXPECT_TRUE(fs::exists(pictures / picture)) << picture;
    }

    static inline fs::path directory;
    static inline TestCertificates certificates;
};

TEST_F(TlsTerminal, TheDemoTourRunsThroughTheFrontToTheNameAndTheServerEndsWithZero)
{
    const auto server = ServerUnderTest::start_process({RT_SERVER_BINARY}, directory.string());
    const PortClaim front_port = claim_loopback_port();
    test::tls::Stunnel front(directory, {StunnelService::in_front_of("front", front_port.port(), server->port())},
                             certificates);
    // The one tour that dials a name and not an address, so the host has to be resolved and then
    // matched against the certificate's "localhost".
    expect_tour(tls_arguments(front_port.port(), "localhost"), "localhost");
    EXPECT_EQ(server->wait_for_exit(), 0);
}

TEST_F(TlsTerminal, ATerminalStartedBeforeItsFrontFindsItOnceItListens)
{
    const auto server = ServerUnderTest::start_process({RT_SERVER_BINARY}, directory.string());
    const PortClaim front_port = claim_loopback_port();
    // std::launch::async is needed: a deferred call would not start before get(), when the front
    // is already listening, and nothing would be tried again.
    std::future<void> tour = std::async(std::launch::async, [&] {
        expect_tour(tls_arguments(front_port.port()), "front-later");
    });
    // Refused until then: the terminal tries again for a few seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    test::tls::Stunnel front(directory, {StunnelService::in_front_of("front", front_port.port(), server->port())},
                             certificates);
    // Waits for the tour while the front is still alive. Only then can the server have had its
    // session and come to its end.
    tour.get();
    EXPECT_EQ(server->wait_for_exit(), 0);
}

TEST_F(TlsTerminal, AFrontWhoseServerListensOnlyLaterIsTriedAgain)
{
    // Until the server listens, the front closes each connection after its handshake.
    const auto server = ServerUnderTest::run_in_process([](int port) {
        // The delay comes before the listen, inside the server's function, so the front is up
        // first and has nobody to connect to.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return rt::run_server_in_process(port, [] { demo::setup_frame(); });
    });
    const PortClaim front_port = claim_loopback_port();
    test::tls::Stunnel front(directory, {StunnelService::in_front_of("front", front_port.port(), server->port())},
                             certificates);
    expect_tour(tls_arguments(front_port.port()), "server-later");
    EXPECT_EQ(server->wait_for_exit(), 0);
}

TEST_F(TlsTerminal, TheKeyMayBeInTheCertificatesFile)
{
    const fs::path both = directory / "client-with-key.pem";
    // The certificate comes first and the key after it in one file. The unnamed stream is closed
    // at the end of this statement, so the file is complete before the terminal reads it.
    std::ofstream(both) << read_file(certificates.client) << read_file(certificates.client_key);
    const auto server = ServerUnderTest::start_process({RT_SERVER_BINARY}, directory.string());
    const PortClaim front_port = claim_loopback_port();
    test::tls::Stunnel front(directory, {StunnelService::in_front_of("front", front_port.port(), server->port())},
                             certificates);
    // No --key is given, so the terminal has to find the key in the file named by --cert.
    expect_tour({"127.0.0.1:" + std::to_string(front_port.port()), "--tls", "--ca", certificates.ca.string(),
                 "--cert", both.string()},
                "address");
    EXPECT_EQ(server->wait_for_exit(), 0);
}

TEST_F(TlsTerminal, EveryFailureEndsWithOneClearLineAndReachesNoServer)
{
    const auto server = ServerUnderTest::start_process({RT_SERVER_BINARY}, directory.string());
    const PortClaim front_port = claim_loopback_port();
    const PortClaim elsewhere_port = claim_loopback_port();
    // This service leads to the same server as the good one but shows another certificate, so only
    // the name check keeps the terminal from the session.
    StunnelService elsewhere = StunnelService::in_front_of("elsewhere", elsewhere_port.port(), server->port());
    elsewhere.certificate = certificates.elsewhere;
    elsewhere.key = certificates.elsewhere_key;
    // A front whose server is not there: nothing listens on the port it connects to.
    const PortClaim unused_port = claim_loopback_port();
    const PortClaim serverless_port = claim_loopback_port();
    test::tls::Stunnel front(directory,
                             {StunnelService::in_front_of("front", front_port.port(), server->port()), elsewhere,
                              StunnelService::in_front_of("serverless", serverless_port.port(), unused_port.port())},
                             certificates);

    // A listener that closes each connection it takes, during the terminal's handshake.
    loopback::SocketLibrary sockets;
    const loopback::Bound closer = loopback::listen_loopback();
    ASSERT_FALSE(loopback::failed(closer.socket));
    // Accepts a single connection, so only one row of the table may use this port.
    std::thread closing([&] {
        rt::Value peer;
        rt::CLOSESOCKET(rt::ACCEPT(closer.socket, &peer));
    });

    // Returns a changed copy: a value replaces the option's old one, an empty value removes the
    // option with its value, and an option not found is added at the end. Removing --cert and then
    // --key takes the good list from 8 arguments to 6 and then to 4, which leaves the address,
    // --tls and --ca with its file.
    const auto with = [](std::vector<std::string> arguments, const std::string& option, const std::string& value) {
        // Stops one short of the end, so that an option that is found has an argument after it to
        // replace or remove.
        for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
            if (arguments[i] == option) {
                if (value.empty())
                    arguments.erase(arguments.begin() + static_cast<long>(i), arguments.begin() + static_cast<long>(i) + 2);
                else
                    arguments[i + 1] = value;
                return arguments;
            }
        }
        arguments.insert(arguments.end(), {option, value});
        return arguments;
    };
    // Kept unchanged for the whole test: the rows work on copies of it, and the last tour uses it
    // as it is.
    const std::vector<std::string> good = tls_arguments(front_port.port());
    struct Failure {
        const char* name;
        std::vector<std::string> arguments;
        const char* said;  // what the one line holds
    };
    // The texts of the alerts are OpenSSL's. "certificate required" exists only in TLS 1.3, so
    // that row needs a front that agrees on this version, and the services here set no upper
    // limit.
    const std::vector<Failure> failures = {
        {"the terminal trusts another CA", with(good, "--ca", certificates.other_ca.string()),
         "TLS: the server's certificate is not accepted"},
        {"a server certificate for another name", tls_arguments(elsewhere_port.port()),
         "(it is not for \"127.0.0.1\")"},
        {"no client certificate", with(with(good, "--cert", ""), "--key", ""),
         "TLS: the server refused the connection: tlsv13 alert certificate required"},
        {"a client certificate from another CA",
         with(with(good, "--cert", certificates.other_client.string()), "--key",
              certificates.other_client_key.string()),
         "TLS: the server refused the connection: tlsv1 alert unknown ca"},
        {"a CA file that does not exist", with(good, "--ca", (directory / "missing.pem").string()),
         "TLS: cannot read the CA file"},
        {"a key file that holds no key", with(good, "--key", certificates.client.string()),
         "TLS: no usable private key in"},
        {"a key file that cannot be read", with(good, "--key", (directory / "missing.key").string()),
         "TLS: cannot read the key file"},
        {"a server that closes during the handshake", tls_arguments(closer.port),
         "TLS: the server closed the connection during the handshake"},
        {"a front whose server is not there (tried again for 3 s)", tls_arguments(serverless_port.port()),
         "TLS: the front closed the connection after the handshake, before the server sent anything"},
    };
    for (const Failure& failure : failures) {
        std::vector<std::string> tour = failure.arguments;
        // The tour shows no box, so that nothing waits for a person.
        tour.insert(tour.end(), {"--screenshots", (directory / "pictures-failed").string()});
        const TerminalRun run = run_terminal(tour);
        // The front's log is added to the message because the terminal's line alone does not show
        // what the front saw.
        EXPECT_EQ(run.exit_code, kExitLost) << failure.name << "; the front's log:\n" << front.log();
        ASSERT_EQ(run.own_lines.size(), 1u) << failure.name << ": " << ::testing::PrintToString(run.own_lines);
        EXPECT_NE(run.own_lines[0].find(failure.said), std::string::npos) << failure.name << ": " << run.own_lines[0];
    }
    // The thread returns only after a connection has come in, so the row that dials its port must
    // stay in the table.
    closing.join();
    rt::CLOSESOCKET(closer.socket);

    // None reached the server: it still waits for its one terminal, which now has the tour.
    expect_tour(good, "after-failures");
    // An exit code of 0 after a full tour shows that the server's one session was still unused
    // when the failures were over.
    EXPECT_EQ(server->wait_for_exit(), 0);
}

TEST_F(TlsTerminal, TlsFilesWithoutTlsAndTlsWithoutACaAreUsageErrors)
{
    // In order: a CA without --tls, a certificate without --tls, --tls without a CA, a key without
    // a certificate, and --ca with its value missing. No server is started, because the arguments
    // alone must be enough to refuse.
    const std::vector<std::vector<std::string>> wrong = {
        {"localhost:20000", "--ca", certificates.ca.string()},
        {"localhost:20000", "--cert", certificates.client.string()},
        {"localhost:20000", "--tls"},
        {"localhost:20000", "--tls", "--ca", certificates.ca.string(), "--key", certificates.client_key.string()},
        {"localhost:20000", "--tls", "--ca"},
    };
    for (const std::vector<std::string>& arguments : wrong) {
        const TerminalRun run = run_terminal(arguments);
        // The code must be 64 and not 1: a terminal that took the arguments and then failed to
        // connect would end with 1.
        EXPECT_EQ(run.exit_code, kExitUsage) << ::testing::PrintToString(arguments);
    }
}

}  // namespace
