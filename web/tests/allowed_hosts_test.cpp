// The host names the gateway answers to: a Host header's name and port, --allow-host's
// names, and the Origin of a page's WebSocket.

#include <gtest/gtest.h>

#include "allowed_hosts.h"
#include "page_client.h"
#include "session_token.h"

namespace {

using namespace web;

// parse_authority lower-cases the name, drops a trailing dot and strips an IPv6 address's
// brackets, while the port stays text, empty when none was given: "LocalHost.:8080" gives
// localhost and 8080. Port 65535 passes and 65536 does not. A colon with no port after it is
// refused, and so is an IPv6 address without brackets.
TEST(AllowedHosts, AHostHeaderIsReadAsItsNameAndPort)
{
    struct Case {
        std::string text;
        bool ok;
        std::string name;
        std::string port;
    };
    const Case cases[] = {
        {"localhost", true, "localhost", ""},
        {"LocalHost.:8080", true, "localhost", "8080"},
        {"[::1]:80", true, "::1", "80"},
        {"[::FFFF:127.0.0.1]", true, "::ffff:127.0.0.1", ""},
        {"app.example:65535", true, "app.example", "65535"},
        {"app.example:65536", false, "", ""},
        {"app.example:", false, "", ""},
        {"app.example:8o", false, "", ""},
        {"::1", false, "", ""},
        {"[::1]x", false, "", ""},
        {"[not-v6]:80", false, "", ""},
        {"", false, "", ""},
        {".", false, "", ""},
        {"evil.example/x", false, "", ""},
        {"user@evil.example", false, "", ""},
    };
    for (const Case& c : cases) {
        const auto read = parse_authority(c.text);
        ASSERT_EQ(read.has_value(), c.ok) << c.text;
        // Refused texts have no name or port to compare; the empty strings in their rows only fill
        // the columns.
        if (read) {
            EXPECT_EQ(read->name, c.name) << c.text;
            EXPECT_EQ(read->port, c.port) << c.text;
        }
    }
}

TEST(AllowedHosts, TheLoopbackNamesTheListenAddressAndTheGivenNamesAndNoOthers)
{
    const AllowedHosts allowed("192.0.2.10", {"App.Example", "2001:db8::5"});
    const std::pair<std::string, bool> cases[] = {
        {"localhost:8080", true},     {"127.0.0.1:8080", true},      {"127.1.2.3", true},
        {"[::1]:8080", true},         {"192.0.2.10:8080", true},     {"app.example", true},
        {"app.example.:443", true},   {"[2001:db8::5]:443", true},   {"evil.example:8080", false},
        {"www.app.example", false},   {"app.example.evil", false},   {"192.0.2.11:8080", false},
        {"localhost.evil.example", false}, {"128.0.0.1", false},
    };
    for (const auto& [host, ok] : cases)
        EXPECT_EQ(allowed.host(host), ok) << host;
    EXPECT_FALSE(allowed.host(std::nullopt)) << "a request without Host";
}

TEST(AllowedHosts, AnOriginIsThePagesOwnOfAnAllowedName)
{
    const AllowedHosts allowed("127.0.0.1", {"app.example"});
    struct Case {
        std::optional<std::string> origin;
        std::optional<std::string> host;
        bool tls;
        bool ok;
    };
    const Case cases[] = {
        {std::nullopt, "127.0.0.1:8080", false, true},
        {"http://127.0.0.1:8080", "127.0.0.1:8080", false, true},
        {"http://localhost:8080", "LOCALHOST:8080", false, true},
        {"https://app.example", "app.example", false, true},
        {"https://app.example", "app.example", true, true},
        {"http://app.example", "app.example", true, false},
        {"http://evil.example:8080", "evil.example:8080", false, false},
        {"http://localhost:3000", "localhost:8080", false, false},
        {"http://localhost", "localhost:8080", false, false},
        {"http://localhost:8080", "127.0.0.1:8080", false, false},
        {"null", "127.0.0.1:8080", false, false},
        {"ftp://127.0.0.1:8080", "127.0.0.1:8080", false, false},
        {"http://127.0.0.1:8080/", "127.0.0.1:8080", false, false},
        {"http://127.0.0.1:8080", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(allowed.origin(c.origin, c.host, c.tls), c.ok)
            << c.origin.value_or("(none)") << " for " << c.host.value_or("(none)") << (c.tls ? " over TLS" : "");
    }
}

TEST(AllowedHosts, AllowHostTakesANameOrAnAddressWithoutAPort)
{
    // Unlike in a Host header, an IPv6 address may come without brackets; both spellings give the
    // same bare lower-case form.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"App.Example", "app.example"}, {"app.example.", "app.example"}, {"[2001:DB8::1]", "2001:db8::1"},
        {"2001:db8::1", "2001:db8::1"}, {"192.0.2.1", "192.0.2.1"},     {"app.example:443", std::nullopt},
        {"*.example", std::nullopt},    {"", std::nullopt},             {"[::1]:80", std::nullopt},
    };
    for (const auto& [text, name] : cases)
        EXPECT_EQ(parse_allowed_host(text), name) << text;
}

TEST(AllowedHosts, AGatewayServesANameAFrontServesItUnderWhenAllowed)
{
    GatewaySettings settings;
    settings.allowed_hosts = {"app.example"};
    web::testing::GatewayUnderTest gateway(1, settings);
    web::testing::PageClient page(gateway.port(), web::testing::with_origin("https://app.example", "app.example"));
    // A freshly generated token names no session, so the attach is answered without a server
    // connection. That an answer comes at all shows the handshake was let through.
    page.attach(SessionToken::generate().secret());
    EXPECT_EQ(page.next()["of"], "attach");
    // Origin and Host agree here too, so what makes the handshake throw is the name missing from
    // allowed_hosts.
    EXPECT_THROW(web::testing::PageClient(gateway.port(), web::testing::with_origin("https://other.example", "other.example")),
                 boost::system::system_error);
}

}  // namespace
