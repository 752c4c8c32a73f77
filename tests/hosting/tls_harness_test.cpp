// The test terminal through a TLS front: stunnel in server mode with a throwaway CA, in
// front of the real rtserver listening as usual. A good client certificate runs a demo
// session; every refusal is a HarnessError that says why, and reaches no server.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "demo/demo_app.h"
#include "rtserver/client/test_terminal.h"
#include "rtserver/session/server_program.h"
#include "support/loopback.h"
#include "support/tls_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace rt::client;
using test::tls::StunnelService;
using test::tls::TestCertificates;

const char kTitle[] = "Remote terminal demo application";

// The directory and the certificates are made once per suite and shared by its tests, so a test
// must not change them. TlsRefusals inherits this set-up and, as a suite of its own, runs it again
// for its own tests.
class TlsHarness : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        test::tls::exit_skipped_unless_installed({"openssl", "stunnel4"});
        // The process id keeps test programs that run at the same time apart: process 4711 works
        // in rt-tls-harness-4711 under the temporary directory.
        directory = fs::temp_directory_path() / ("rt-tls-harness-" + std::to_string(::getpid()));
        fs::create_directories(directory);
        certificates = test::tls::make_test_certificates(directory / "ca");
    }
    static void TearDownTestSuite()
    {
        // With an error code remove_all reports a failure instead of throwing, so a file that
        // cannot be removed does not fail tests that have passed.
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }

    static std::unique_ptr<ServerUnderTest> start_server()
    {
        return ServerUnderTest::start_process({RT_SERVER_BINARY}, directory.string());
    }

    // The port is the one the terminal dials, so for a session through stunnel it must be the
    // front's and not the server's. The host is a literal IPv4 address, which is also the name
    // checked when the settings give none.
    static TerminalEndpoint endpoint(int port, const TlsSettings& settings)
    {
        return TerminalEndpoint{"127.0.0.1", port, settings};
    }

    // The demo session a user has: the frame, a click with its box, close answered Yes.
    static void run_demo_session(TestTerminal& terminal)
    {
        const TerminalObjectRef frame = terminal.wait_for_window(kTitle);
        // The reply is only kept here. It is awaited after the box has been answered, because the
        // click's handling includes the box.
        const EventReply click = terminal.click(frame);
        const MessageBoxRequest box = terminal.wait_for_message_box();
        EXPECT_EQ(box.text, "You've pressed mouse button");
        terminal.answer_message_box(rt::kIdOk);
        EXPECT_TRUE(terminal.wait_for(click).is_nil());

        // The same order as for the click: ask, see the box, answer it. Yes ends the session, so
        // the reply is not awaited but must already be there once wait_for_end has returned.
        const EventReply close = terminal.request_close(frame);
        EXPECT_EQ(terminal.wait_for_message_box().text, "Do you want to exit?");
        terminal.answer_message_box(rt::kIdYes);
        terminal.wait_for_end();
        EXPECT_TRUE(close.arrived());
        EXPECT_TRUE(terminal.problems().empty());
    }

    // Static because SetUpTestSuite fills them before any test object exists; inline so that they
    // need no definition outside the class.
    static inline fs::path directory;
    static inline TestCertificates certificates;
};

TEST_F(TlsHarness, AGoodClientCertificateRunsTheDemoSessionThroughTheFront)
{
    // The front needs both port numbers, so the server and the claim come first. Locals are
    // destroyed in reverse order: the terminal goes first, then the front, then the claim and the
    // server.
    const auto server = start_server();
    const PortClaim front_port = claim_loopback_port();
    test::tls::Stunnel front(directory, {StunnelService::in_front_of("front", front_port.port(), server->port())},
                             certificates);
    TestTerminal terminal(endpoint(front_port.port(), certificates.terminal_settings()));
    run_demo_session(terminal);
    // The server serves one terminal and then ends, so this wait also shows that the session was
    // closed on its side.
    EXPECT_EQ(server->wait_for_exit(), 0);
}

TEST_F(TlsHarness, AServerPerConnectionBehindTheFrontRunsTheDemoSession)
{
    // stunnel's exec mode: each connection starts `rtserver --inetd` on a socket pair.
    const PortClaim front_port = claim_loopback_port();
    // No server object exists here: stunnel starts the program itself, so there is no port to
    // connect to and no exit code for the test to check.
    test::tls::Stunnel front(directory,
                             {StunnelService::starting("front", front_port.port(), {RT_SERVER_BINARY, "--inetd"})},
                             certificates);
    TestTerminal terminal(endpoint(front_port.port(), certificates.terminal_settings()));
    run_demo_session(terminal);
}

TEST_F(TlsHarness, TheNameToCheckIsTheHostWhenNoneIsGiven)
{
    // The server's certificate carries 127.0.0.1 as an IP entry beside "localhost".
    const auto server = start_server();
    const PortClaim front_port = claim_loopback_port();
    test::tls::Stunnel front(directory, {StunnelService::in_front_of("front", front_port.port(), server->port())},
                             certificates);
    TlsSettings settings = certificates.terminal_settings();
    settings.server_name.clear();
    TestTerminal terminal(endpoint(front_port.port(), settings));
    run_demo_session(terminal);
    EXPECT_EQ(server->wait_for_exit(), 0);
}

TEST_F(TlsHarness, AFrontWhoseServerListensOnlyLaterIsTriedAgain)
{
    // The server listens half a second after the front: until then the front closes each
    // connection after its handshake.
    const auto server = ServerUnderTest::run_in_process([](int port) {
        // The sleep is inside the server's function, before it listens, so the test already knows
        // the port and can start the front and the terminal meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return rt::run_server_in_process(port, [] { demo::setup_frame(); });
    });
    const PortClaim front_port = claim_loopback_port();
    test::tls::Stunnel front(directory, {StunnelService::in_front_of("front", front_port.port(), server->port())},
                             certificates);
    TestTerminal terminal(endpoint(front_port.port(), certificates.terminal_settings()));
    run_demo_session(terminal);
    EXPECT_EQ(server->wait_for_exit(), 0);
}

// Each refusal, once for each protocol version: under TLS 1.2 the front refuses a client
// certificate inside the handshake, under TLS 1.3 only after the terminal's side of it.
struct Refusal {
    const char* name;
    const char* service;  // "front" (the "localhost" certificate) or "elsewhere"
    std::function<TlsSettings(const TestCertificates&)> settings;
    std::vector<const char*> said;  // what the HarnessError's text holds
};

// The parameter is a protocol version as stunnel writes it. It is used twice, in the front's
// configuration and in the search of its log.
class TlsRefusals : public TlsHarness, public ::testing::WithParamInterface<const char*> {};

TEST_P(TlsRefusals, EveryRefusalIsAHarnessErrorThatSaysWhyAndReachesNoServer)
{
    const char* version = GetParam();
    const std::vector<Refusal> refusals = {
        {"the terminal trusts another CA", "front",
         [](const TestCertificates& c) {
             TlsSettings s = c.terminal_settings();
             // The front's certificate is genuine here; it is the terminal that is given the wrong
             // CA and must refuse.
             s.ca_file = c.other_ca.string();
             return s;
         },
         {"TLS: ", "the server's certificate is not accepted", "it is not from the CA in", "other-ca.pem"}},
        {"a server certificate for another name", "elsewhere",
         [](const TestCertificates& c) { return c.terminal_settings(); },
         {"TLS: ", "the server's certificate is not accepted", "hostname mismatch", "\"localhost\""}},
        {"no client certificate", "front",
         [](const TestCertificates& c) {
             TlsSettings s = c.terminal_settings();
             // Both files are cleared, since a key left without its certificate would be a
             // different mistake from having no client certificate.
             s.certificate_file.clear();
             s.key_file.clear();
             return s;
         },
         {"TLS: ", "the server refused the connection with the alert"}},
        {"a client certificate from another CA", "front",
         [](const TestCertificates& c) {
             TlsSettings s = c.terminal_settings();
             // Certificate and key are swapped as a pair, so they still match each other and it is
             // the front that has to refuse them.
             s.certificate_file = c.other_client.string();
             s.key_file = c.other_client_key.string();
             return s;
         },
         {"TLS: ", "the server refused the connection with the alert"}},
        {"a CA file that does not exist", "front",
         [](const TestCertificates& c) {
             TlsSettings s = c.terminal_settings();
             s.ca_file = (c.ca.parent_path() / "missing.pem").string();
             return s;
         },
         {"TLS: cannot read the CA file", "missing.pem", "No such file or directory"}},
        {"a key that does not belong to the certificate", "front",
         [](const TestCertificates& c) {
             TlsSettings s = c.terminal_settings();
             // The server's key is a real key of another pair, so reading it succeeds and only the
             // comparison with the certificate can fail.
             s.key_file = c.server_key.string();
             return s;
         },
         {"TLS: the key in", "does not belong to the certificate"}},
        {"a certificate file that holds no certificate", "front",
         [](const TestCertificates& c) {
             TlsSettings s = c.terminal_settings();
             // The client's key file exists and can be read, which separates this row from the
             // missing file above.
             s.certificate_file = c.client_key.string();
             return s;
         },
         {"TLS: no certificate in", "client.key"}},
    };

    const auto server = start_server();
    const PortClaim front_port = claim_loopback_port();
    const PortClaim elsewhere_port = claim_loopback_port();
    StunnelService good = StunnelService::in_front_of("front", front_port.port(), server->port());
    // Both services lead to the same server, so a refused connection that got through either of
    // them would use up its one session.
    StunnelService elsewhere = StunnelService::in_front_of("elsewhere", elsewhere_port.port(), server->port());
    elsewhere.certificate = certificates.elsewhere;
    elsewhere.key = certificates.elsewhere_key;
    // The loop takes pointers so that it changes the two services themselves. It must run before
    // the front is built, because the braces there copy them.
    for (StunnelService* service : {&good, &elsewhere})
        service->extra.push_back(std::string("sslVersionMax = ") + version);
    test::tls::Stunnel front(directory, {good, elsewhere}, certificates);

    for (const Refusal& refusal : refusals) {
        // The service is a C string, so it is made a std::string first; comparing two pointers
        // would not compare the text.
        const int port = std::string(refusal.service) == "front" ? front_port.port() : elsewhere_port.port();
        try {
            // Connecting is part of the constructor, so the refusal is thrown here and the next
            // line is reached only if the terminal was let in.
            TestTerminal terminal(endpoint(port, refusal.settings(certificates)));
            ADD_FAILURE() << refusal.name << ": the terminal connected";
        } catch (const HarnessError& e) {
            const std::string text = e.what();
            // The parts are looked for one by one, so the text between them, such as a path, may
            // vary. The check for a line break below keeps the whole message to one line.
            for (const char* part : refusal.said)
                EXPECT_NE(text.find(part), std::string::npos) << refusal.name << ": " << text;
            EXPECT_EQ(text.find('\n'), std::string::npos) << refusal.name << ": " << text;
        }
    }
    // None of them reached the server: it still waits for its one terminal, which now has
    // the whole session.
    TestTerminal terminal(endpoint(front_port.port(), certificates.terminal_settings()));
    run_demo_session(terminal);
    EXPECT_EQ(server->wait_for_exit(), 0);
    // The log must name the version, so that a run meant for TLS 1.2 does not pass without the
    // front ever mentioning it.
    EXPECT_NE(front.log().find(version), std::string::npos) << front.log();
}

// Gives two tests, whose names end in /0 for TLSv1.2 and /1 for TLSv1.3.
INSTANTIATE_TEST_SUITE_P(Versions, TlsRefusals, ::testing::Values("TLSv1.2", "TLSv1.3"));

TEST_F(TlsHarness, AFrontWhoseServerIsNotThereIsAHarnessErrorOnceTheTimeOutHasPassed)
{
    // Claimed but never listened on, so the front finds nobody there. The claim is held to the end
    // of the test so that no other program takes the port.
    const PortClaim unused_port = claim_loopback_port();
    const PortClaim front_port = claim_loopback_port();
    test::tls::Stunnel front(directory, {StunnelService::in_front_of("front", front_port.port(), unused_port.port())},
                             certificates);
    // The time is measured around the constructor with a clock that is never set back. At least
    // 1400 of the 1500 ms must pass, which leaves 100 ms for rounding and still rules out giving
    // up at the first close.
    const auto start = std::chrono::steady_clock::now();
    try {
        TestTerminal terminal(endpoint(front_port.port(), certificates.terminal_settings()),
                              std::chrono::milliseconds(1500));
        ADD_FAILURE() << "the terminal connected";
    } catch (const HarnessError& e) {
        EXPECT_NE(std::string(e.what()).find("closed the connection after the handshake, before the server "
                                             "sent anything, for 1500 ms"),
                  std::string::npos)
            << e.what();
    }
    // Tried again until then, not given up at the first close.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
}

TEST_F(TlsHarness, AServerThatClosesDuringTheHandshakeIsAHarnessError)
{
    loopback::SocketLibrary sockets;
    const loopback::Bound listener = loopback::listen_loopback();
    ASSERT_FALSE(loopback::failed(listener.socket));
    // Takes a single connection and closes it without reading or sending a byte, so the terminal's
    // handshake gets no answer. The listener is checked before the thread starts, as a failed
    // assertion leaves the function at once.
    std::thread closer([&] {
        rt::Value peer;
        const rt::Value accepted = rt::ACCEPT(listener.socket, &peer);
        rt::CLOSESOCKET(accepted);
    });
    try {
        TestTerminal terminal(endpoint(listener.port, certificates.terminal_settings()),
                              std::chrono::milliseconds(5000));
        ADD_FAILURE() << "the terminal connected";
    } catch (const HarnessError& e) {
        EXPECT_NE(std::string(e.what()).find("TLS: the server closed the connection during the handshake"),
                  std::string::npos)
            << e.what();
    }
    // The thread uses the listening socket and locals of this test, so it must have ended before
    // the socket is closed and the function returns.
    closer.join();
    rt::CLOSESOCKET(listener.socket);
}

}  // namespace
