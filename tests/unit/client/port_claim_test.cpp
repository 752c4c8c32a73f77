// Ports claimed for test servers: a port is handed to one claim at a time (in this process
// or another: the lock is per open file, so one process shows it), and never while
// something listens on it.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "rtserver/client/server_under_test.h"

namespace {

using namespace rt::client;

TEST(PortClaim, APortIsClaimedOnceUntilItsClaimEnds)
{
    std::optional<PortClaim> first(claim_loopback_port());
    const int port = first->port();
    EXPECT_FALSE(try_claim_loopback_port(port).has_value());

    std::optional<PortClaim> moved(std::move(*first));  // the moved-from claim lets go of nothing
    first.reset();
    EXPECT_FALSE(try_claim_loopback_port(port).has_value());

    moved.reset();
    EXPECT_TRUE(try_claim_loopback_port(port).has_value());
}

TEST(PortClaim, APortSomethingListensOnIsNotClaimed)
{
    // The claim is held while the port is bound, so that no other test program takes it
    // in between; let go, the port is refused for its listener alone.
    std::optional<PortClaim> claim = claim_loopback_port();
    const int port = claim->port();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // An earlier test's connections on the port may still be in TIME-WAIT.
    const int reuse = 1;
    ASSERT_EQ(::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    claim.reset();

    EXPECT_FALSE(try_claim_loopback_port(port).has_value());
    ::close(listener);
}

}  // namespace
