// rtweb's command line: what it accepts, and a clear line for what it does not.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sys/wait.h>

#include "gateway_options.h"

namespace {

using namespace web;

TEST(GatewayOptions, TheServerIsNeededAndTheRestHasDefaults)
{
    // Only --server is given, so whatever else is read below comes from the defaults.
    const auto read = parse_gateway_options({"--server", "127.0.0.1:9215"});
    ASSERT_TRUE(std::holds_alternative<GatewayOptions>(read));
    const auto& options = std::get<GatewayOptions>(read);
    EXPECT_EQ(options.server.host, "127.0.0.1");
    EXPECT_EQ(options.server.port, 9215);
    EXPECT_EQ(options.listen.host, "127.0.0.1") << "browsers reach it from this host unless told";
    EXPECT_EQ(options.listen.port, 8080);
    EXPECT_EQ(options.settings.grace_period, kDefaultGracePeriod);
    EXPECT_EQ(options.settings.max_sessions, kDefaultMaxSessions);
    EXPECT_EQ(options.settings.max_pending, kDefaultMaxPending);
    EXPECT_FALSE(options.tls());

    // The options come in a mixed order, with --key ahead of --cert, to show that order does not
    // matter. Port 0 is accepted for --listen, and the brackets of [::1] are gone from the host
    // that is read.
    const auto all = parse_gateway_options({"--listen", "[::1]:0", "--server", "app.example:1", "--grace", "5",
                                            "--max-sessions", "10", "--page", "/srv/page", "--max-pending", "7",
                                            "--key", "site.key", "--cert", "site.pem"});
    ASSERT_TRUE(std::holds_alternative<GatewayOptions>(all));
    const auto& given = std::get<GatewayOptions>(all);
    EXPECT_EQ(given.listen.host, "::1");
    EXPECT_EQ(given.listen.port, 0);
    EXPECT_EQ(given.server.host, "app.example");
    EXPECT_EQ(given.settings.grace_period, std::chrono::seconds(5));
    EXPECT_EQ(given.settings.max_sessions, 10u);
    EXPECT_EQ(given.page_folder, "/srv/page");
    EXPECT_EQ(given.settings.max_pending, 7u);
    EXPECT_TRUE(given.tls());
    EXPECT_EQ(given.certificate_file, "site.pem");
    EXPECT_EQ(given.key_file, "site.key");
}

TEST(GatewayOptions, EveryLimitHasItsOptionAndTheNamesAFrontServesAreGathered)
{
    const auto read = parse_gateway_options(
        {"--server", "h:1", "--max-pending-per-source", "256", "--max-sessions-per-source", "1000",
         "--new-sessions-burst", "50", "--new-sessions-per-second", "0.5", "--max-session-objects", "200000",
         "--max-session-bytes", "1024", "--max-session-waits", "9", "--allow-host", "App.Example", "--allow-host", "[2001:db8::1]"});
    // The streamed text is evaluated only when the assertion fails; otherwise std::get would
    // throw, as the variant then holds options and not an error.
    ASSERT_TRUE(std::holds_alternative<GatewayOptions>(read)) << std::get<OptionsError>(read).text;
    const GatewaySettings& settings = std::get<GatewayOptions>(read).settings;
    EXPECT_EQ(settings.max_pending_per_source, 256u);
    EXPECT_EQ(settings.max_sessions_per_source, 1000u);
    EXPECT_EQ(settings.new_session_burst, 50);
    // The rate may be a fraction, here one session every two seconds, while the burst must be a
    // whole number (1.5 is refused below). 0.5 has an exact binary form, so comparing for equality
    // is sound.
    EXPECT_EQ(settings.new_sessions_per_second, 0.5);
    EXPECT_EQ(settings.max_session_objects, 200000u);
    // 1024 is the smallest size accepted: the refusals below include 1023.
    EXPECT_EQ(settings.max_session_bytes, 1024u);
    EXPECT_EQ(settings.max_session_waits, 9u);
    // --allow-host may be repeated. The names keep the order given and are stored in lower case
    // and without brackets.
    EXPECT_EQ(settings.allowed_hosts, (std::vector<std::string>{"app.example", "2001:db8::1"}));

    // The settings are copied out, because the parsed result is a temporary that ends with this
    // statement. Should parsing fail, std::get throws and the test fails.
    const GatewaySettings defaults = std::get<GatewayOptions>(parse_gateway_options({"--server", "h:1"})).settings;
    EXPECT_EQ(defaults.max_pending_per_source, kDefaultMaxPendingPerSource);
    EXPECT_EQ(defaults.max_sessions_per_source, kDefaultMaxSessionsPerSource);
    EXPECT_EQ(defaults.new_session_burst, kDefaultNewSessionBurst);
    EXPECT_EQ(defaults.new_sessions_per_second, kDefaultNewSessionsPerSecond);
    EXPECT_EQ(defaults.max_session_objects, kDefaultMaxSessionObjects);
    EXPECT_EQ(defaults.max_session_bytes, kDefaultMaxSessionBytes);
    EXPECT_TRUE(defaults.allowed_hosts.empty());
}

TEST(GatewayOptions, HelpAnywhereAsksForTheUsageAlone)
{
    // --help wins over whatever else is wrong: a missing --server, a bad value before it, an
    // unknown option after it, and even its standing where --page expects a value.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                                 {"--server", "h:1", "--help"},
                                                 {"--grace", "0", "--help"},
                                                 {"--help", "--bogus"},
                                                 {"--page", "--help"}}) {
        const auto read = parse_gateway_options(args);
        ASSERT_TRUE(std::holds_alternative<GatewayOptions>(read)) << ::testing::PrintToString(args);
        EXPECT_TRUE(std::get<GatewayOptions>(read).help);
    }
    EXPECT_FALSE(std::get<GatewayOptions>(parse_gateway_options({"--server", "h:1"})).help);
    // Ties the usage text to the parser: an option listed here but left out of gateway_usage()
    // fails by name.
    for (const char* option : {"--allow-host", "--max-pending-per-source", "--max-sessions-per-source",
                               "--new-sessions-burst", "--new-sessions-per-second", "--max-session-objects",
                               "--max-session-bytes", "--max-session-waits", "--help"}) {
        EXPECT_NE(gateway_usage().find(option), std::string::npos) << option;
    }
}

// The program's output and exit code for the arguments.
struct ProgramRun {
    // Stays -1 when the program could not be started through popen, and is set to -1 when it did
    // not exit normally, so neither can pass for a real exit code.
    int exit_code = -1;
    std::string out;
};
// Captures one of the two output streams and discards the other. The arguments go through the
// shell unquoted, so spaces separate them and shell characters would take effect.
ProgramRun run_rtweb(const std::string& args, bool error_stream)
{
    // The order of the redirections matters: 2>&1 first points standard error at the pipe, and
    // only then does standard output go to /dev/null. The other way round both would be discarded.
    const std::string command = std::string(RT_WEB_PROGRAM) + " " + args + (error_stream ? " 2>&1 >/dev/null" : " 2>/dev/null");
    ProgramRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> chunk{};
    // Reads until the end of the output before pclose, so that the program can neither block on a
    // full pipe nor lose its reader while still writing.
    for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;)
        run.out.append(chunk.data(), n);
    // pclose waits for the program and returns a wait status, not the exit code itself, which has
    // to be extracted.
    const int status = ::pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(GatewayOptions, RtwebHelpPrintsTheUsageAndAUsageErrorPrintsItOnStandardError)
{
    const ProgramRun help = run_rtweb("--help", false);
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.out.starts_with("usage: rtweb --server HOST:PORT")) << help.out;
    EXPECT_NE(help.out.find("--allow-host NAME"), std::string::npos);
    // 0 is just below the accepted range of 1 to 1000000. Standard error must begin with the line
    // naming the option and its range, followed directly by the usage.
    const ProgramRun wrong = run_rtweb("--server h:1 --max-sessions-per-source 0", true);
    EXPECT_EQ(wrong.exit_code, 64);
    EXPECT_TRUE(wrong.out.starts_with("rtweb: --max-sessions-per-source needs a number from 1 to 1000000\nusage: rtweb"))
        << wrong.out;
    // Here standard error is the stream discarded, so what remains is standard output, which a
    // usage error must leave empty.
    EXPECT_TRUE(run_rtweb("--server h:1 --max-pending 0", false).out.empty()) << "nothing on standard output";
}

TEST(GatewayOptions, WhatItRefusesIsSaid)
{
    // From the --grace rows on, each row has a valid --server, so the refusal comes from what
    // follows it. Several values sit just past a bound: 65536 for a port, 1000001 for a count or
    // rate, 1023 for the bytes, and 4294967297, which is 2^32 + 1. "1e3" is refused although it is
    // a number in C++ notation. --cert and --key need each other, and an empty file name does not
    // count as given.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--listen", "127.0.0.1:8080"},
        {"--server"},
        {"--server", "127.0.0.1"},
        {"--server", ":80"},
        {"--server", "host:65536"},
        {"--server", "host:-1"},
        {"--server", "host:80x"},
        {"--server", "host:1", "--grace", "0"},
        {"--server", "host:1", "--grace", "1.5"},
        {"--server", "host:1", "--max-sessions", "0"},
        {"--server", "host:1", "--max-pending", "0"},
        {"--server", "host:1", "--max-pending", "many"},
        {"--server", "host:1", "--cert", "site.pem"},
        {"--server", "host:1", "--key", "site.key"},
        {"--server", "host:1", "--cert", "", "--key", "site.key"},
        {"--server", "host:1", "--verbose", "yes"},
        {"--server", "host:1", "--max-pending-per-source", "0"},
        {"--server", "host:1", "--max-sessions-per-source", "1000001"},
        {"--server", "host:1", "--new-sessions-burst", "0"},
        {"--server", "host:1", "--new-sessions-burst", "1.5"},
        {"--server", "host:1", "--new-sessions-per-second", "0"},
        {"--server", "host:1", "--new-sessions-per-second", "-1"},
        {"--server", "host:1", "--new-sessions-per-second", "1e3"},
        {"--server", "host:1", "--new-sessions-per-second", "2/s"},
        {"--server", "host:1", "--new-sessions-per-second", "1000001"},
        {"--server", "host:1", "--max-session-objects", "0"},
        {"--server", "host:1", "--max-session-bytes", "1023"},
        {"--server", "host:1", "--max-session-bytes", "4294967297"},
        {"--server", "host:1", "--max-session-waits", "0"},
        {"--server", "host:1", "--allow-host", ""},
        {"--server", "host:1", "--allow-host", "app.example:443"},
        {"--server", "host:1", "--allow-host", "*.example"},
        {"--server", "host:1", "--allow-host"},
        {"--server", "host:1", "extra"},
    };
    for (const auto& args : cases) {
        const auto read = parse_gateway_options(args);
        ASSERT_TRUE(std::holds_alternative<OptionsError>(read)) << ::testing::PrintToString(args);
        // Only the presence of a message is checked here; the exact wording is pinned for one
        // option in the test that runs the program.
        EXPECT_FALSE(std::get<OptionsError>(read).text.empty());
    }
}

}  // namespace
