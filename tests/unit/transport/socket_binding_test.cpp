/*
 * Drives the socket functions of the binding against real sockets on the loopback interface. The
 * conversion tests need no socket and run without the fixture, while the socket tests share a
 * fixture that checks the socket library has started and closes a connected pair afterwards. Most
 * results are plain values: -1 for a failed call, 0 or a byte count for success, with received
 * data and peer addresses written through a pointer. Traffic tests read through recv_exactly where
 * the byte count matters, because a stream may deliver data in smaller pieces than it was sent.
 */
#include "transport/socket_binding.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/loopback.h"

namespace {

using loopback::failed;
using rt::Value;

// The pair stays nil until a test calls connect_pair(), so tests that make their own sockets can
// use the fixture as well and close those sockets themselves.
class SocketBinding : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no socket call runs without the
    // library.
    void SetUp() override { ASSERT_TRUE(m_library.started()); }
    void TearDown() override
    {
        close(m_client);
        close(m_server);
    }

    // Connects m_client to m_server over loopback, using only the binding.
    void connect_pair()
    {
        // One thread is enough: the system completes the connection from the listener's queue, so
        // the connect returns before ACCEPT is called. The listener can be closed afterwards
        // because the accepted socket does not depend on it.
        const auto listener = loopback::listen_loopback();
        ASSERT_FALSE(failed(listener.socket));
        m_client = loopback::connect_loopback(listener.port);
        ASSERT_FALSE(failed(m_client));
        m_server = rt::ACCEPT(listener.socket);
        ASSERT_FALSE(failed(m_server));
        rt::CLOSESOCKET(listener.socket);
    }

    // Closes a socket of the pair once; the result of CLOSESOCKET.
    static Value close(Value& socket)
    {
        // A nil socket was never opened or is already closed, and the result is then nil too.
        // Setting it to nil after closing keeps TearDown from closing the same number twice, which
        // matters because the system may have given it to another socket by then.
        if (socket.is_nil())
            return {};
        const Value result = rt::CLOSESOCKET(socket);
        socket = Value();
        return result;
    }

    loopback::Watchdog m_watchdog;
    // TearDown runs before the members are destroyed, so the pair is closed while this object
    // still exists.
    loopback::SocketLibrary m_library;
    Value m_client;
    Value m_server;
};

// --- Conversions -------------------------------------------------------------------------

struct HtonsCase {
    Value number;
    double result;
};

TEST(SocketBindingConversions, HtonsSwapsTheLow16BitsOfTheWholePart)
{
    // 9215 is 0x23FF and swaps to 0xFF23, which is 65315. 4464 is 0x1170 and swaps to 0x7011,
    // which is 28689. Fractions are dropped first, so 256.9 counts as 256 and gives 1; -1 has all
    // 16 low bits set and stays 65535.
    const std::vector<HtonsCase> cases = {
        {Value(9215), 65315},
        {Value(70000), 28689},  // 70000 modulo 65536 is 4464
        {Value(0.5), 0},
        {Value(65536), 0},
        {Value(0), 0},
        {Value(1), 256},
        {Value(256.9), 1},
        {Value(-1), 65535},
        {Value(true), 256},
        {Value(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rt::HTONS(c.number), Value(c.result)) << debug_text(c.number);
}

struct InetAddrCase {
    Value text;
    double address;
};

TEST(SocketBindingConversions, InetAddrGivesTheAddressInNetworkOrder)
{
    const std::vector<InetAddrCase> cases = {
        {Value("127.0.0.1"), 0x0100007F},
        {Value("1.2.3.4"), 0x04030201},
        {Value("0.0.0.0"), 0},
        {Value("1.2.3.200"), -939326975},  // top bit set: a negative 32-bit number
        {Value("255.255.255.255"), -1},
        {Value("not an address"), -1},
        {Value("localhost"), -1},
        {Value(""), -1},
        {Value(), -1},
        {Value(2130706433), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rt::INET_ADDR(c.text), Value(c.address)) << debug_text(c.text);
}

// --- Start-up and sockets ----------------------------------------------------------------

TEST(SocketBindingStartup, WsaStartupFillsTheFourHundredByteRecord)
{
    // The old text shows that the call replaces the value instead of leaving it or adding to it.
    Value record = Value("stale");
    EXPECT_EQ(rt::WSASTARTUP(257, &record), Value(0));
    ASSERT_TRUE(record.is_string());
    // The record is 400 bytes in 32-bit programs; 64-bit Windows lays WSADATA out in 408.
    if (sizeof(void*) == 4)
        EXPECT_EQ(record.string().size(), 400u);
    else
        EXPECT_GE(record.string().size(), 400u);
    // Each successful start-up needs its own clean-up. This test runs without the fixture, so it
    // has to balance the call itself.
    EXPECT_EQ(rt::WSACLEANUP(), Value(0));
}

TEST_F(SocketBinding, SocketWithNoArgumentsIsAnIpv4StreamSocket)
{
    const Value s = rt::SOCKET();
    ASSERT_FALSE(failed(s));
    // Port 0 lets the system pick a free port, so the test cannot collide with a port in use.
    EXPECT_EQ(rt::BIND(s, loopback::loopback_record(0)), Value(0));  // takes an IPv4 record
    EXPECT_EQ(rt::LISTEN(s), Value(0));                              // only streams listen
    EXPECT_EQ(rt::CLOSESOCKET(s), Value(0));

    const Value datagram = rt::SOCKET(2, 2);
    ASSERT_FALSE(failed(datagram));
    EXPECT_EQ(rt::BIND(datagram, loopback::loopback_record(0)), Value(0));
    // The contrast to the stream socket above: the same bind works, but a datagram socket refuses
    // to listen.
    EXPECT_EQ(rt::LISTEN(datagram), Value(-1));
    EXPECT_EQ(rt::CLOSESOCKET(datagram), Value(0));
}

TEST_F(SocketBinding, FailedCallsReturnMinusOne)
{
    Value out = Value("stale");
    EXPECT_EQ(rt::CLOSESOCKET(-1), Value(-1));
    // Read straight after the failed call, because a later socket call may replace the error code.
    EXPECT_NE(rt::WSAGETLASTERROR(), Value(0));
    EXPECT_EQ(rt::SEND(-1, "data"), Value(-1));
    EXPECT_EQ(rt::RECV(-1, &out), Value(-1));
    // A failed receive empties the buffer, so a caller never mistakes old data for new.
    EXPECT_EQ(out, Value(""));
    EXPECT_EQ(rt::LISTEN(-1), Value(-1));
    EXPECT_EQ(rt::SHUTDOWN(-1), Value(-1));

    const Value s = rt::SOCKET();
    ASSERT_FALSE(failed(s));
    EXPECT_EQ(rt::BIND(s, "short record"), Value(-1));
    // The record itself is valid; the explicit length of 8 is what makes the call fail, as an IPv4
    // address record takes 16 bytes.
    EXPECT_EQ(rt::BIND(s, loopback::loopback_record(0), 8), Value(-1));  // length too small
    EXPECT_EQ(rt::CONNECT(s, Value()), Value(-1));
    out = Value("stale");
    EXPECT_EQ(rt::ACCEPT(s, &out), Value(-1));  // not listening
    EXPECT_EQ(out, Value(""));
    // The failed calls left the socket open, so the first close succeeds and only the second one
    // fails.
    EXPECT_EQ(rt::CLOSESOCKET(s), Value(0));
    EXPECT_EQ(rt::CLOSESOCKET(s), Value(-1));  // already closed
}

TEST_F(SocketBinding, ConnectWithoutAListenerFails)
{
    // A bound socket that does not listen holds the port, so nobody else answers there.
    const auto bound = loopback::bind_loopback();
    ASSERT_FALSE(failed(bound.socket));
    const Value s = rt::SOCKET();
    // The bound socket must stay open until this call is over, or another program could take the
    // port and answer.
    EXPECT_EQ(rt::CONNECT(s, loopback::loopback_record(bound.port)), Value(-1));
    EXPECT_NE(rt::WSAGETLASTERROR(), Value(0));
    rt::CLOSESOCKET(s);
    rt::CLOSESOCKET(bound.socket);
}

// --- Loopback traffic --------------------------------------------------------------------

TEST_F(SocketBinding, LoopbackListenConnectAcceptSendReceive)
{
    const auto listener = loopback::listen_loopback();
    ASSERT_FALSE(failed(listener.socket));

    const Value client = rt::SOCKET();
    ASSERT_EQ(rt::CONNECT(client, loopback::loopback_record(listener.port)), Value(0));
    // Receives the client's address record: family in bytes 0 and 1, port in 2 and 3, address in 4
    // to 7. The port is not checked, since the system picks it for the client.
    Value peer;
    const Value server = rt::ACCEPT(listener.socket, &peer);
    ASSERT_FALSE(failed(server));
    ASSERT_TRUE(peer.is_string());
    ASSERT_EQ(peer.string().size(), 16u);
    EXPECT_EQ(peer.string().substr(0, 2), std::string("\x02\x00", 2));
    EXPECT_EQ(peer.string().substr(4, 4), std::string("\x7F\x00\x00\x01", 4));

    EXPECT_EQ(rt::SEND(client, "hello"), Value(5));
    EXPECT_EQ(loopback::recv_exactly(server, 5), "hello");
    // A zero byte, a line ending and a high byte must pass unchanged. The explicit length is
    // needed because the literal starts with the zero byte.
    const std::string binary("\0\r\n\xFF", 4);
    EXPECT_EQ(rt::SEND(server, binary), Value(4));
    EXPECT_EQ(loopback::recv_exactly(client, 4), binary);

    EXPECT_EQ(rt::SHUTDOWN(client, 2), Value(0));
    Value out = Value("stale");
    // The value 2 ended both directions of the client, so the server sees the end of the stream: 0
    // bytes and an emptied buffer, not an error.
    EXPECT_EQ(rt::RECV(server, &out), Value(0));
    EXPECT_EQ(out, Value(""));

    EXPECT_EQ(rt::CLOSESOCKET(client), Value(0));
    EXPECT_EQ(rt::CLOSESOCKET(server), Value(0));
    EXPECT_EQ(rt::CLOSESOCKET(listener.socket), Value(0));
}

TEST_F(SocketBinding, RecvOnAConnectionThePeerClosedGivesZeroAndAnEmptyBuffer)
{
    connect_pair();

    // Goes through the fixture's close() so that m_client becomes nil and TearDown leaves it
    // alone.
    EXPECT_EQ(close(m_client), Value(0));
    Value out = Value("stale");
    EXPECT_EQ(rt::RECV(m_server, &out), Value(0));
    EXPECT_EQ(out, Value(""));
}

TEST_F(SocketBinding, SendOfAnEmptyStringSendsNothing)
{
    connect_pair();

    // Here 0 means success with no bytes sent; a failure would be -1.
    EXPECT_EQ(rt::SEND(m_client, ""), Value(0));
    EXPECT_EQ(rt::SEND(m_client, Value()), Value(0));  // not a string: no bytes
    EXPECT_EQ(rt::SEND(m_client, "x"), Value(1));
    EXPECT_EQ(loopback::recv_exactly(m_server, 1), "x");  // nothing came before it
}

TEST_F(SocketBinding, ShutdownByDefaultEndsOnlyTheSendingSide)
{
    connect_pair();

    // Without a second argument only sending ends, while the value 2 used earlier ends both
    // directions. The socket stays open and still has to be closed.
    EXPECT_EQ(rt::SHUTDOWN(m_client), Value(0));
    Value out;
    EXPECT_EQ(rt::RECV(m_server, &out), Value(0));  // the client sends no more
    EXPECT_EQ(rt::SEND(m_server, "late"), Value(4));
    EXPECT_EQ(loopback::recv_exactly(m_client, 4), "late");  // but still receives
}

TEST_F(SocketBinding, RecvTakesAtMostWhatItIsAskedForAndNeverMoreThan64KiB)
{
    connect_pair();

    // The pattern repeats every 23 bytes, which divides neither 8192 nor 65536, so a lost or
    // doubled block of such a size would shift the letters and show in the final comparison.
    std::string data;
    for (int i = 0; i < 200000; ++i)
        data += static_cast<char>('a' + i % 23);
    // Sending needs its own thread: 200000 bytes may not fit in the system's buffers, and the
    // sender would then wait for a reader that never gets its turn.
    std::thread sender([&] { EXPECT_TRUE(loopback::send_all(m_client, data)); });
    // Give the data time to queue up, so that a receive could take more than it may.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    std::string received;
    Value piece;
    const Value first = rt::RECV(m_server, &piece);  // 8192 by default
    ASSERT_GT(first.number(), 0);
    EXPECT_LE(first.number(), 8192);
    EXPECT_EQ(piece.string().size(), static_cast<std::size_t>(first.number()));
    received += piece.string();
    while (received.size() < data.size()) {
        // Asks for more than the cap, so that the cap and not the request limits the piece. The
        // check for a positive count also ends the loop if the connection closes or fails, since
        // `received` would then stop growing.
        const Value n = rt::RECV(m_server, &piece, 100000);
        ASSERT_GT(n.number(), 0);
        EXPECT_LE(n.number(), rt::kMaxRecvBytes);
        received += piece.string();
    }
    // The thread uses `data` and m_client by reference, so it must finish before this function
    // returns and TearDown closes the socket.
    sender.join();
    EXPECT_EQ(received, data);
}

// --- Name resolution ---------------------------------------------------------------------

TEST_F(SocketBinding, GetHostByNameOfLocalhostGivesTheFiveElements)
{
    // The elements are the name, the aliases, the address family (2), the address length (4) and
    // the addresses. at() counts from 1, so at(5) is the last of the five.
    const Value entry = rt::GETHOSTBYNAME("localhost");
    ASSERT_TRUE(entry.is_array());
    ASSERT_EQ(entry.array().size(), 5u);
    EXPECT_TRUE(entry.at(1).is_string());
    EXPECT_TRUE(entry.at(2).is_array());
    for (const Value& alias : entry.at(2).array())
        EXPECT_TRUE(alias.is_string());
    EXPECT_EQ(entry.at(3), Value(2));
    EXPECT_EQ(entry.at(4), Value(4));
    ASSERT_TRUE(entry.at(5).is_array());
    ASSERT_FALSE(entry.at(5).array().empty());
    bool has_loopback = false;
    // Each address is four raw bytes, not text, so one in the loopback range starts with the byte
    // 0x7F. One such address is enough, as the system may list others.
    for (const Value& address : entry.at(5).array()) {
        ASSERT_TRUE(address.is_string());
        EXPECT_EQ(address.string().size(), 4u);
        has_loopback = has_loopback || address.string()[0] == '\x7F';
    }
    EXPECT_TRUE(has_loopback);
}

TEST_F(SocketBinding, GetHostByNameOfAnUnknownNameGivesNil)
{
    // The ending .invalid is reserved and never resolves. Failure is nil here, not -1 as in the
    // calls that return a number.
    EXPECT_TRUE(rt::GETHOSTBYNAME("no-such-host.invalid").is_nil());
    EXPECT_TRUE(rt::GETHOSTBYNAME(Value()).is_nil());
}

}  // namespace
