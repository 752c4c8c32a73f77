// rtweb's command line: what it accepts, and a clear line for what it does not.

#include <gtest/gtest.h>

#include "gateway_options.h"

namespace {

using namespace web;

TEST(GatewayOptions, TheServerIsNeededAndTheRestHasDefaults)
{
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

TEST(GatewayOptions, WhatItRefusesIsSaid)
{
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
        {"--server", "host:1", "extra"},
    };
    for (const auto& args : cases) {
        const auto read = parse_gateway_options(args);
        ASSERT_TRUE(std::holds_alternative<OptionsError>(read)) << ::testing::PrintToString(args);
        EXPECT_FALSE(std::get<OptionsError>(read).text.empty());
    }
}

}  // namespace
