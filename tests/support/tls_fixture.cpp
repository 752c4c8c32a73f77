/*
 * Runs the openssl program to make two throwaway CAs and certificates under them, and runs stunnel
 * as a TLS front configured with those files. Each helper process goes through
 * platform::child_process and is polled against a deadline, and failures surface as
 * std::runtime_error carrying the program's error output or log. The certificates come first,
 * because the stunnel configuration names their paths. Files in the caller's directory are the
 * shared state: openssl reads what earlier steps wrote there, and the Stunnel object learns from
 * its log file when it is ready.
 */
#include "support/tls_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace test::tls {

namespace fs = std::filesystem;
namespace child_process = platform::child_process;

namespace {

constexpr int kSkipped = 77;
constexpr const char* kValidDays = "2";
// The pause in each polling loop below, so an awaited change is noticed about 20 ms late at worst,
// plus scheduling.
constexpr std::chrono::milliseconds kPollStep{20};

// A file that cannot be opened reads as an empty string, so Stunnel::log() can be polled before
// there is anything to read.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

bool on_path(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // The error_code overload makes a PATH folder that cannot be examined count as "not here"
        // instead of throwing.
        std::error_code ignored;
        if (!folder.empty() && fs::is_regular_file(fs::path(folder) / program, ignored))
            return true;
    }
    return false;
}

// A key and a certificate signed by the CA `issuer` (its .pem and .key beside it) with
// the extensions given, one per line.
void issue(const fs::path& directory, const std::string& name, const std::string& subject,
           const std::string& issuer, const std::string& extensions, int serial)
{
    // Two steps: a new key with a signing request, then the CA's signature on it. File names are
    // relative because openssl runs in `directory`; -nodes leaves the key unencrypted, so no
    // passphrase prompt can block the run.
    run_program({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", name + ".key", "-out", name + ".csr", "-subj", subject},
                directory);
    // The extensions go in at signing, through -extfile, so this file has to exist before the
    // second command.
    write_file(directory / (name + ".ext"), extensions);
    run_program({"openssl", "x509", "-req", "-in", name + ".csr", "-CA", issuer + ".pem", "-CAkey",
                 issuer + ".key", "-set_serial", std::to_string(serial), "-days", kValidDays,
                 "-extfile", name + ".ext", "-out", name + ".pem"},
                directory);
}

void make_ca(const fs::path& directory, const std::string& name, const std::string& subject)
{
    // Self-signed, so one command is enough. CA:TRUE and keyCertSign are what let certificates
    // from issue() verify against this one.
    run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", name + ".key", "-out", name + ".pem", "-days", kValidDays,
                 "-subj", subject, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                 "keyUsage=critical,keyCertSign,cRLSign"},
                directory);
}

// Ends with a newline so that make_test_certificates can append a subjectAltName line.
const std::string kServerExtensions =
    "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n";
const std::string kClientExtensions =
    "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=clientAuth\n";

}  // namespace

void exit_skipped_unless_installed(const std::vector<std::string>& programs)
{
    std::string missing;
    for (const std::string& program : programs) {
        if (!on_path(program))
            missing += (missing.empty() ? "" : ", ") + program;
    }
    if (missing.empty())
        return;
    // std::exit does not destroy the callers' local objects, so call this before creating any that
    // must clean up, such as a temporary folder.
    std::fprintf(stderr, "skipped: not installed: %s\n", missing.c_str());
    std::fflush(stderr);
    std::exit(kSkipped);
}

void run_program(const std::vector<std::string>& command, const fs::path& directory,
                 std::chrono::seconds limit)
{
    // Fixed names: runs that share a directory must follow one another, or their outputs mix.
    const fs::path out = directory / "program-output.txt";
    const fs::path err = directory / "program-errors.txt";
    std::string error;
    std::optional<child_process::Child> child =
        child_process::start(command, directory.string(), out.string(), err.string(), error);
    if (!child)
        throw std::runtime_error("cannot start " + command.front() + ": " + error);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<int> code;
    // An empty optional means still running. The exit code is asked for before the clock, so a
    // program that has ended is never reported as late.
    while (!(code = child_process::exit_code(*child))) {
        if (std::chrono::steady_clock::now() > deadline) {
            child_process::kill(*child);
            throw std::runtime_error(command.front() + " did not end within " +
                                     std::to_string(limit.count()) + " s");
        }
        std::this_thread::sleep_for(kPollStep);
    }
    if (*code != 0) {
        std::string line;
        for (const std::string& word : command)
            line += (line.empty() ? "" : " ") + word;
        throw std::runtime_error(line + " ended with " + std::to_string(*code) + ": " + read_file(err));
    }
}

rt::client::TlsSettings TestCertificates::terminal_settings() const
{
    rt::client::TlsSettings settings;
    settings.ca_file = ca.string();
    settings.certificate_file = client.string();
    settings.key_file = client_key.string();
    // Matches the subjectAltName of the "server" certificate; "elsewhere" has the same CA but
    // fails this name check.
    settings.server_name = "localhost";
    return settings;
}

TestCertificates make_test_certificates(const fs::path& directory)
{
    fs::create_directories(directory);
    // Both CAs come first: issue() reads the issuer's .pem and .key.
    make_ca(directory, "ca", "/CN=Test CA");
    make_ca(directory, "other-ca", "/CN=Other CA");
    issue(directory, "server", "/CN=localhost", "ca",
          kServerExtensions + "subjectAltName=DNS:localhost,IP:127.0.0.1\n", 1);
    issue(directory, "elsewhere", "/CN=elsewhere.test", "ca",
          kServerExtensions + "subjectAltName=DNS:elsewhere.test\n", 2);
    issue(directory, "client", "/CN=test terminal", "ca", kClientExtensions, 3);
    // Same subject and names as "server", under the other CA, so only the chain tells them apart.
    // "other-client" mirrors "client" in the same way.
    issue(directory, "other-server", "/CN=localhost", "other-ca",
          kServerExtensions + "subjectAltName=DNS:localhost,IP:127.0.0.1\n", 4);
    issue(directory, "other-client", "/CN=test terminal", "other-ca", kClientExtensions, 5);

    TestCertificates files;
    const auto pem = [&](const char* name) { return directory / (std::string(name) + ".pem"); };
    const auto key = [&](const char* name) { return directory / (std::string(name) + ".key"); };
    files.ca = pem("ca");
    files.server = pem("server");
    files.server_key = key("server");
    files.elsewhere = pem("elsewhere");
    files.elsewhere_key = key("elsewhere");
    files.client = pem("client");
    files.client_key = key("client");
    files.other_ca = pem("other-ca");
    files.other_server = pem("other-server");
    files.other_server_key = key("other-server");
    files.other_client = pem("other-client");
    files.other_client_key = key("other-client");
    return files;
}

StunnelService StunnelService::in_front_of(std::string name, int accept_port, int server_port)
{
    StunnelService service;
    service.name = std::move(name);
    service.accept_port = accept_port;
    service.connect = "127.0.0.1:" + std::to_string(server_port);
    return service;
}

StunnelService StunnelService::starting(std::string name, int accept_port, std::vector<std::string> program)
{
    StunnelService service;
    service.name = std::move(name);
    service.accept_port = accept_port;
    // Must hold at least the program's path, since an empty list selects the connect line instead.
    service.exec = std::move(program);
    return service;
}

Stunnel::Stunnel(const fs::path& directory, const std::vector<StunnelService>& services,
                 const TestCertificates& certificates, std::chrono::seconds limit)
    : m_directory(directory)
{
    std::ostringstream config;
    // Foreground, no pid file, the log on standard error at level info.
    config << "foreground = yes\npid =\ndebug = info\n\n";
    for (const StunnelService& service : services) {
        config << "[" << service.name << "]\n"
               << "accept = 127.0.0.1:" << service.accept_port << "\n";
        if (!service.exec.empty()) {
            config << "exec = " << service.exec.front() << "\nexecArgs =";
            // execArgs begins with the program's own name (argv[0]), so the loop includes the
            // first word. Words are separated by spaces without quoting and so must not contain
            // any.
            for (const std::string& word : service.exec)
                config << " " << word;
            config << "\n";
        } else {
            config << "connect = " << service.connect << "\n";
        }
        // Certificate and key fall back separately; a service that sets one must set the other, or
        // the pair does not match.
        config << "cert = " << (service.certificate.empty() ? certificates.server : service.certificate).string()
               << "\nkey = " << (service.key.empty() ? certificates.server_key : service.key).string()
               << "\nsslVersionMin = TLSv1.2\n";
        // With these lines a client must present a certificate that chains to the test CA, so
        // "client" passes and "other-client" is refused.
        if (service.require_client_certificate) {
            config << "CAfile = " << certificates.ca.string()
                   << "\nverifyChain = yes\nrequireCert = yes\n";
        }
        for (const std::string& line : service.extra)
            config << line << "\n";
        config << "\n";
    }
    write_file(directory / "stunnel.conf", config.str());

    std::string error;
    std::optional<child_process::Child> child =
        child_process::start({"stunnel4", (directory / "stunnel.conf").string()}, directory.string(),
                             (directory / "stunnel-output.txt").string(),
                             (directory / "stunnel.log").string(), error);
    if (!child)
        throw std::runtime_error("cannot start stunnel4: " + error);
    // Set before the loop, because running() asks about this process.
    m_process = *child;
    // Its own word, not a listening port, which another program could hold: stunnel says
    // so once every service is bound, and ends when one cannot be.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (log().find("Accepting new connections") == std::string::npos) {
        if (!running() || std::chrono::steady_clock::now() > deadline) {
            // A constructor that throws gets no destructor call, so the process has to be killed
            // here.
            const std::string text = log();
            child_process::kill(m_process);
            throw std::runtime_error("stunnel does not listen: " + text);
        }
        std::this_thread::sleep_for(kPollStep);
    }
}

Stunnel::~Stunnel()
{
    child_process::kill(m_process);
}

std::string Stunnel::log() const
{
    return read_file(m_directory / "stunnel.log");
}

bool Stunnel::running()
{
    return !child_process::exit_code(m_process);
}

bool listening_on(int port)
{
    // Lines: "sl local_address rem_address st ..."; addresses as hex "0100007F:1F90" and
    // the state 0A for a listening socket.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // Skips the column headings.
    std::getline(table, line);
    char wanted[8];
    // The table writes ports as four upper-case hex digits: 8080 becomes ":1F90". With a port up
    // to 65535 the text takes six bytes including the terminator.
    std::snprintf(wanted, sizeof wanted, ":%04X", static_cast<unsigned>(port));
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const bool ours = local == std::string("0100007F") + wanted || local == std::string("00000000") + wanted;
        if (ours && state == "0A")
            return true;
    }
    return false;
}

bool wait_until_listening(int port, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The port is checked before the clock, so even a zero limit gets one look.
    while (!listening_on(port)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(kPollStep);
    }
    return true;
}

}  // namespace test::tls
