// rtweb with a certificate and key: the page over HTTPS and a session over WSS on the
// demo's real server, with a throwaway CA made by `openssl` for the test (the program
// missing: exit code 77, skipped); what it refuses (plain HTTP, a page of an http origin, a
// browser that does not trust it), a stalled handshake that costs only its own connection,
// and bad files refused at start, before it listens.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "demo/demo_app.h"
#include "page_client.h"
#include "platform/child_process.h"
#include "rtserver/client/server_under_test.h"
#include "rtserver/session/server_program.h"
#include "rtserver/wire.h"
#include "server_link.h"  // kWatchdog
#include "support/tls_fixture.h"

namespace {

using namespace web;
using web::testing::GatewayTlsFiles;
using web::testing::GatewayUnderTest;
using web::testing::TlsPageClient;
namespace fs = std::filesystem;

// Reads the bytes as they are: binary mode keeps line endings untranslated, so the text can be
// compared with a body that came over the network. A file that cannot be opened gives an empty
// string, not an error.
std::string file_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The certificates are made once for the suite and shared through the static members. The tests
// only read them, and each test builds its own gateway and browser contexts, so their order does
// not matter.
class GatewayTls : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Comes before anything is created, so a skipped run leaves no folder behind.
        test::tls::exit_skipped_unless_installed({"openssl"});
        // The process id keeps two runs at the same time out of each other's folder.
        s_folder = fs::temp_directory_path() / ("rtweb-tls-" + std::to_string(::getpid()));
        s_files = test::tls::make_test_certificates(s_folder);
        // The certificate file with its chain after it, as a CA hands it out.
        s_chain = s_folder / "server-chain.pem";
        // The server's own certificate has to be the first in a PEM chain file, with its issuer
        // after it. The temporary stream closes at the end of the statement, so the file is
        // complete before a test reads it.
        std::ofstream(s_chain, std::ios::binary) << file_text(s_files.server) << file_text(s_files.ca);
    }
    static void TearDownTestSuite()
    {
        // With an error code remove_all does not throw, so a folder that cannot be removed does
        // not fail the suite.
        std::error_code ignored;
        fs::remove_all(s_folder, ignored);
    }
    static GatewayTlsFiles gateway_files() { return {s_chain, s_files.server_key}; }

    static inline fs::path s_folder;
    static inline fs::path s_chain;
    static inline test::tls::TestCertificates s_files;
};

TEST_F(GatewayTls, ServesThePageOverHttpsAndASessionOverWss)
{
    auto server = rt::client::ServerUnderTest::run_in_process(
        [](int port) { return rt::run_server_in_process(port, [] { demo::setup_frame(); }); });
    // A named local, because the gateway is given its address.
    const GatewayTlsFiles files = gateway_files();
    GatewayUnderTest gateway(server->port(), {}, &files);
    ssl::context browser = web::testing::browser_tls_context(s_files.ca);

    const auto page = web::testing::http_request(gateway.port(), http::verb::get, "/", &browser);
    EXPECT_EQ(page.status, 200u);
    EXPECT_EQ(page.body, file_text(fs::path(RT_WEB_PAGE_FOLDER) / "index.html"));
    EXPECT_EQ(web::testing::http_request(gateway.port(), http::verb::get, "/main.js", &browser).body,
              file_text(fs::path(RT_WEB_PAGE_FOLDER) / "main.js"));

    // The origin has to carry the https scheme; the next test shows the same request with http
    // turned away.
    TlsPageClient client(gateway.port(), "/session", "https://127.0.0.1:" + std::to_string(gateway.port()), &browser);
    client.attach();
    EXPECT_EQ(client.next()["kind"], "session");
    EXPECT_EQ(client.next()["kind"], "snapshot");
    // The server chooses the object numbers, so the frame's is taken from the message that creates
    // it.
    const Json frame = client.wait_for(
        [](const Json& m) { return m["kind"] == "created" && m["object"]["type"] == "FrameWindow"; });
    const int tid = frame["object"]["tid"].get<int>();
    // Closing waits until the frame is visible, since the demo shows it last in its setup.
    client.wait_for([tid](const Json& m) { return m["kind"] == "shown" && m["tid"] == tid && m["visible"] == true; });
    // The close question through WSS, answered Yes: the server ends well.
    std::size_t from = client.received().size();
    // A close can come back as "refused" instead of the question. It is then sent again, until the
    // box arrives.
    for (;;) {
        client.send(Json{{"kind", "close"}, {"tid", tid}});
        const Json reply = client.wait_for(
            [](const Json& m) { return m["kind"] == "messageBox" || m["kind"] == "refused"; }, from);
        // Moves the mark past this reply; otherwise the next round would find the same refusal
        // again and not wait for the new one.
        from = client.received().size();
        if (reply["kind"] != "messageBox")
            continue;
        EXPECT_EQ(reply["text"], "Do you want to exit?");
        client.send(Json{{"kind", "answer"}, {"box", reply["box"]}, {"button", rt::kIdYes}});
        break;
    }
    client.wait_for("ended", from);
    client.wait_for_close();
    EXPECT_EQ(server->wait_for_exit(), 0);
}

TEST_F(GatewayTls, RefusesPlainHttpPagesOfAnHttpOriginAndBrowsersThatDoNotTrustIt)
{
    const GatewayTlsFiles files = gateway_files();
    GatewayUnderTest gateway(1, {}, &files);  // no session is opened
    const std::string port = std::to_string(gateway.port());
    ssl::context browser = web::testing::browser_tls_context(s_files.ca);
    // Built from a CA other than the one in the gateway's chain, so it is the browser's side that
    // gives up the connection.
    ssl::context untrusting = web::testing::browser_tls_context(s_files.other_ca);

    // Without a TLS context these two clients speak plain HTTP and plain WebSocket to the TLS
    // port.
    EXPECT_THROW(web::testing::http_request(gateway.port(), http::verb::get, "/"), std::exception);
    EXPECT_THROW(web::testing::PageClient{gateway.port()}, std::exception);
    EXPECT_THROW(web::testing::http_request(gateway.port(), http::verb::get, "/", &untrusting), std::exception);
    // The browser trusts the gateway here, so TLS is not what fails. This call and the next differ
    // only in the origin's scheme, which shows that the scheme alone decides.
    EXPECT_THROW(TlsPageClient(gateway.port(), "/session", "http://127.0.0.1:" + port, &browser),
                 boost::system::system_error);
    EXPECT_NO_THROW(TlsPageClient(gateway.port(), "/session", "https://127.0.0.1:" + port, &browser));
    // After every refusal it still serves.
    EXPECT_EQ(web::testing::http_request(gateway.port(), http::verb::get, "/", &browser).status, 200u);
}

TEST_F(GatewayTls, ABrowserThatStallsInTheHandshakeIsCutAndHoldsUpNoOne)
{
    GatewaySettings settings;
    // Short enough for a quick test, yet long enough to measure below.
    settings.tls_handshake_timeout = std::chrono::milliseconds(300);
    const GatewayTlsFiles files = gateway_files();
    GatewayUnderTest gateway(1, settings, &files);
    ssl::context browser = web::testing::browser_tls_context(s_files.ca);

    asio::io_context io;
    // A bare TCP connection that never sends a byte, so its TLS handshake cannot finish.
    beast::tcp_stream stalled(io);
    stalled.expires_after(web::testing::kWatchdog);
    stalled.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), gateway.port()));
    const auto since = std::chrono::steady_clock::now();
    // Another browser is served while it stalls.
    EXPECT_EQ(web::testing::http_request(gateway.port(), http::verb::get, "/", &browser).status, 200u);
    char byte = 0;
    beast::error_code error;
    // Blocks until the gateway drops the connection. No byte is expected; the error is the result,
    // and it may be an orderly end or a reset.
    stalled.read_some(asio::buffer(&byte, 1), error);
    EXPECT_TRUE(error == asio::error::eof || error == asio::error::connection_reset) << error.message();
    // The gateway may have started its 300 ms a little before the clock here was read, so 50 ms
    // are allowed for that. A cut at once would still fail.
    EXPECT_GE(std::chrono::steady_clock::now() - since, std::chrono::milliseconds(250));
}

TEST_F(GatewayTls, BadFilesAreRefusedAtStartBeforeItListens)
{
    const fs::path missing = s_folder / "missing.pem";
    const fs::path not_pem = fs::path(RT_WEB_PAGE_FOLDER) / "index.html";
    struct Case {
        fs::path certificate;
        fs::path key;
        fs::path named;  // the file the line names
    };
    // The first row pairs two readable files that do not belong together, and the key is the one
    // blamed. In the middle rows one file is missing or not PEM. In the last, one good key file is
    // given for both.
    const Case cases[] = {
        {s_chain, s_files.elsewhere_key, s_files.elsewhere_key},  // another certificate's key
        {s_chain, missing, missing},
        {missing, s_files.server_key, missing},
        {not_pem, s_files.server_key, not_pem},
        {s_chain, not_pem, not_pem},
        {s_files.server_key, s_files.server_key, s_files.server_key},  // a key for a certificate
    };
    // The port it would listen on is taken: a gateway that listened first would say so.
    asio::io_context io;
    // Port 0 lets the system pick a free port, and the acceptor keeps it through the whole loop.
    tcp::acceptor taken(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.certificate.string() + " " + c.key.string());
        GatewayOptions options;
        options.server = {"127.0.0.1", 1};
        options.listen = {"127.0.0.1", taken.local_endpoint().port()};
        options.certificate_file = c.certificate.string();
        options.key_file = c.key.string();
        // The order of the handlers matters: boost's system_error derives from std::runtime_error,
        // so a failed listen would otherwise land in the handler for bad files.
        try {
            Gateway gateway(io, options, PageFiles::load(RT_WEB_PAGE_FOLDER));
            ADD_FAILURE() << "the gateway started";
        } catch (const boost::system::system_error& e) {
            ADD_FAILURE() << "it tried to listen first: " << e.what();
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.named.string()), std::string::npos) << e.what();
        }
    }
}

TEST_F(GatewayTls, TheProgramSaysWhatIsWrongInOneLineAndEndsWithOne)
{
    const fs::path errors = s_folder / "rtweb-errors.txt";
    std::string failure;
    // The same mismatched pair as the first case above, now given to the real program, with its
    // error output going to a file.
    auto child = platform::child_process::start(
        {RT_WEB_PROGRAM, "--server", "127.0.0.1:1", "--listen", "127.0.0.1:0", "--cert", s_chain.string(), "--key",
         s_files.elsewhere_key.string()},
        s_folder.string(), (s_folder / "rtweb-output.txt").string(), errors.string(), failure);
    // Stops here when the program did not start, because child is dereferenced below.
    ASSERT_TRUE(child) << failure;
    const auto deadline = std::chrono::steady_clock::now() + web::testing::kWatchdog;
    std::optional<int> code;
    // Looks every 20 ms until the program has ended or the watchdog time is over.
    while (!(code = platform::child_process::exit_code(*child)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A program still running at the deadline is killed, so the test leaves none behind and has a
    // code to compare.
    if (!code)
        code = platform::child_process::kill(*child);
    EXPECT_EQ(*code, 1);
    // Read only after the program has ended, when all it wrote is in the file.
    std::istringstream lines(file_text(errors));
    std::vector<std::string> about_the_key;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.find("open http"), std::string::npos) << "it listened: " << line;
        if (line.find(s_files.elsewhere_key.string()) != std::string::npos)
            about_the_key.push_back(line);
    }
    // Exactly one line may name the key file; the assertion also guards the index below.
    ASSERT_EQ(about_the_key.size(), 1u) << file_text(errors);
    // rfind from position 0 can match only at the very start, so this checks the line's prefix.
    EXPECT_EQ(about_the_key[0].rfind("rtweb: ", 0), 0u) << about_the_key[0];
}

}  // namespace
