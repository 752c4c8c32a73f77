/*
 * Checks how the process's connection is made and ended, which bytes it sends and how it reads
 * frames back, over real loopback sockets. connect_peer joins the session to m_peer, where the
 * test plays the terminal: read_frame takes what RSEND and RPOSTCOMMAND wrote, and send_to_server
 * supplies what RRECV reads. A frame is a little-endian length, a four-byte flag word and the
 * encoded message; the length counts the flag word and the message. Flag bit 0 carries the await
 * value, and bit n marks element n, counted from 1, as an object travelling by its TID.
 */
#include "rtserver/session/messaging.h"
#include "session/session.h"

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "rtserver/objects/robject.h"
#include "rtserver/runtime/call_trace.h"
#include "runtime/diagnostics.h"
#include "platform/message_box.h"
#include "rtserver/session/object_registry.h"
#include "support/loopback.h"
#include "rtserver/transport/frame.h"
#include "transport/wire_codec.h"

namespace {

using loopback::failed;
using rt::Value;

// The least an RObject needs to stand in a message; its class name plays no part in the frames.
class TestObject : public rt::RObject {
public:
    std::string_view class_name() const override { return "TestObject"; }
};

// The TID is only written into the object, not registered. Tests in which RRECV must find the
// object get the number from RTIDALLOC.
std::shared_ptr<TestObject> object_with_tid(const Value& tid)
{
    auto object = rt::make<TestObject>();
    object->nTID = tid;
    return object;
}

// Building from numbers keeps zero bytes, at which a string made from a plain literal would stop.
std::string bytes(std::initializer_list<unsigned> values)
{
    std::string out;
    for (unsigned v : values)
        out += static_cast<char>(v);
    return out;
}

// Least significant byte first: le32(49) is 31 00 00 00 in hex.
std::string le32(std::uint32_t n)
{
    std::string out;
    rt::frame::append_le32(out, n);
    return out;
}

std::string address(const char* host, int port)
{
    return std::string("tcp://") + host + ":" + std::to_string(port);
}

// Whether message boxes of this build are written to standard error (the console stand-in)
// rather than shown as windows, so that a test can read the connection-failure text.
bool boxes_on_stderr()
{
    // The static makes the probe run once per program, so at most one probe box appears. Call this
    // before a test captures stderr itself, because gtest allows only one such capture at a time.
    static const bool on_stderr = [] {
        ::testing::internal::CaptureStderr();
        platform::message_box("probe", "Box probe", 0);
        return ::testing::internal::GetCapturedStderr().find("Box probe: probe") !=
               std::string::npos;
    }();
    return on_stderr;
}

class Connection : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running without a socket library.
    void SetUp() override
    {
        ASSERT_TRUE(m_library.started());
    }

    // Also runs after tests that have already disconnected or closed the peer; both steps must
    // accept that.
    void TearDown() override
    {
        rt::RDISCONNECT();
        close_peer();
    }

    // Connects the process's connection (RCONNECT) to a loopback listener of the test and
    // accepts it as the peer.
    void connect_peer()
    {
        // Connecting and accepting in one thread works because the listener's backlog completes
        // the connection before ACCEPT is called.
        const auto listener = loopback::listen_loopback();
        ASSERT_FALSE(failed(listener.socket));
        const bool connected = rt::RCONNECT(address("127.0.0.1", listener.port));
        if (connected)
            m_peer = rt::ACCEPT(listener.socket);
        // Closed before the assertions, so that a failed one does not leave the listener open.
        rt::CLOSESOCKET(listener.socket);
        ASSERT_TRUE(connected);
        ASSERT_TRUE(rt::connected());
        ASSERT_FALSE(failed(m_peer));
    }

    void close_peer()
    {
        // Resetting to -1 makes a second call do nothing, so a test may close the peer early and
        // TearDown can still call this.
        if (m_peer.is_number() && !failed(m_peer))
            rt::CLOSESOCKET(m_peer);
        m_peer = Value(-1);
    }

    // One whole frame as the code under test sent it.
    std::string read_frame()
    {
        // The first four bytes give the length of the rest. A short header is returned as it is,
        // so the caller's comparison fails and shows what came.
        const std::string header = loopback::recv_exactly(m_peer, 4);
        if (header.size() != 4)
            return header;
        return header + loopback::recv_exactly(m_peer, rt::frame::read_le32(header));
    }

    void send_to_server(const std::string& data) { ASSERT_TRUE(loopback::send_all(m_peer, data)); }

    loopback::Watchdog m_watchdog;
    // Declared before m_session, so the library is started earlier and outlives the session's
    // connection.
    loopback::SocketLibrary m_library;
    rt::ScopedSession m_session;  // a connection and registry of the test's own
    Value m_peer = Value(-1);
};

// --- Connecting --------------------------------------------------------------------------

TEST_F(Connection, RconnectRefusesMalformedAddresses)
{
    const std::vector<Value> addresses = {
        Value("TCP://127.0.0.1:9215"),  // the prefix is lower case only
        Value("Tcp://127.0.0.1:9215"),
        Value("tcp://127.0.0.1"),       // no colon after the host
        Value("tcp:/"),                 // shorter than the prefix
        Value("tcp"),
        Value(""),
        Value("http://127.0.0.1:9215"),
        Value(),
        Value(9215),
    };
    // The last two values are no strings at all, and must be refused like the malformed texts. A
    // refusal must also leave no connection behind.
    for (const Value& a : addresses) {
        EXPECT_FALSE(rt::RCONNECT(a)) << debug_text(a);
        EXPECT_FALSE(rt::connected()) << debug_text(a);
    }
}

TEST_F(Connection, RconnectFailsForAHostThatDoesNotResolve)
{
    // The .invalid domain is reserved, so the name cannot come to exist.
    EXPECT_FALSE(rt::RCONNECT("tcp://no-such-host.invalid:9215"));
    EXPECT_FALSE(rt::connected());
}

TEST_F(Connection, RconnectFailsWhenNobodyListens)
{
    // Bound but not listening: the port is ours, and a connect to it is refused.
    const auto bound = loopback::bind_loopback();
    ASSERT_FALSE(failed(bound.socket));
    EXPECT_FALSE(rt::RCONNECT(address("127.0.0.1", bound.port)));
    EXPECT_FALSE(rt::connected());
    rt::CLOSESOCKET(bound.socket);
}

TEST_F(Connection, RconnectToALoopbackListenerAndRdisconnect)
{
    connect_peer();
    rt::RDISCONNECT();
    EXPECT_FALSE(rt::connected());
    Value out;
    // RECV gives 0 at an orderly end, which tells a real close from a mere change of the
    // connected() answer.
    EXPECT_EQ(rt::RECV(m_peer, &out), Value(0));  // the peer sees the connection end
}

struct PortTextCase {
    const char* what;
    std::string text;  // after the colon; "P" stands for the port
};

TEST_F(Connection, RconnectReadsThePortAsANumberField)
{
    // With port 40000 the texts are " 40000.9", "40000/path", "+40000" and "105536". The last is
    // reduced to 16 bits: 105536 - 65536 = 40000.
    const std::vector<PortTextCase> cases = {
        {"leading white space and a fraction", " P.9"},
        {"trailing text", "P/path"},
        {"plus sign", "+P"},
        {"the port plus 65536", "P+65536"},
    };
    for (const auto& c : cases) {
        const auto listener = loopback::listen_loopback();
        ASSERT_FALSE(failed(listener.socket));
        std::string text = c.text;
        // Replacing only the P would give "40000+65536", which reads as 40000 with trailing text
        // and would not test the wrap.
        if (text == "P+65536")
            text = std::to_string(listener.port + 65536);
        else
            text.replace(text.find('P'), 1, std::to_string(listener.port));
        EXPECT_TRUE(rt::RCONNECT("tcp://127.0.0.1:" + text)) << c.what;
        // Accepting here shows that the connect reached this listener's port and not some other.
        const Value peer = rt::ACCEPT(listener.socket);
        EXPECT_FALSE(failed(peer)) << c.what;
        rt::RDISCONNECT();
        rt::CLOSESOCKET(peer);
        rt::CLOSESOCKET(listener.socket);
    }
}

TEST_F(Connection, RconnectResolvesAHostName)
{
    // The one successful connect by name; the other tests give the address in digits.
    const auto listener = loopback::listen_loopback();
    ASSERT_FALSE(failed(listener.socket));
    EXPECT_TRUE(rt::RCONNECT(address("localhost", listener.port)));
    EXPECT_TRUE(rt::connected());
    m_peer = rt::ACCEPT(listener.socket);
    EXPECT_FALSE(failed(m_peer));
    rt::CLOSESOCKET(listener.socket);
}

TEST_F(Connection, RdisconnectWithoutAConnectionDoesNothing)
{
    ::testing::internal::CaptureStderr();
    // The first call already finds no connection, and the second shows that the first left nothing
    // behind. Neither may report anything.
    rt::RDISCONNECT();
    rt::RDISCONNECT();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(rt::connected());
}

TEST_F(Connection, RacceptTakesOneTerminalAndClosesTheListeningSocket)
{
    // Find a free port, then let RACCEPT listen on it.
    auto probe = loopback::bind_loopback();
    ASSERT_FALSE(failed(probe.socket));
    rt::CLOSESOCKET(probe.socket);

    bool accepted = false;
    // RACCEPT waits for a terminal, so it runs in a thread of its own; `accepted` is read only
    // after the join.
    std::thread server([&] { accepted = rt::RACCEPT(probe.port); });
    Value client = Value(-1);
    // RACCEPT may not be listening yet when the first connect is tried. 500 tries with 10 ms
    // between them allow it about five seconds.
    for (int attempt = 0; attempt < 500 && failed(client); ++attempt) {
        client = loopback::connect_loopback(probe.port);
        if (failed(client))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Joined before any assertion can leave the test, since destroying a thread that is still
    // joinable ends the program.
    server.join();
    ASSERT_FALSE(failed(client));
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(rt::connected());
    m_peer = client;

    // The connection is the accepted one.
    rt::RPOSTCOMMAND("Hello");
    EXPECT_EQ(read_frame(), rt::frame::encode(0, rt::array("Hello")));

    // No second terminal can connect.
    const Value second = loopback::connect_loopback(probe.port);
    // The connect fails because the listening socket is gone, not because a second terminal is
    // turned away later.
    EXPECT_TRUE(failed(second));
    rt::CLOSESOCKET(second);
}

TEST_F(Connection, RacceptOnAPortInUseReturnsFalse)
{
    const auto listener = loopback::listen_loopback();
    ASSERT_FALSE(failed(listener.socket));
    // With the port taken, RACCEPT must return instead of waiting for a terminal.
    EXPECT_FALSE(rt::RACCEPT(listener.port));
    EXPECT_FALSE(rt::connected());
    rt::CLOSESOCKET(listener.socket);
}

// --- Sending -----------------------------------------------------------------------------

TEST_F(Connection, RpostcommandOfShowSendsTheFiftyThreeByteFrame)
{
    connect_peer();
    rt::RPOSTCOMMAND("Show", object_with_tid(5), true);
    // 0x31 is 49: four bytes of flag word and 45 of message. With the length field that makes 53.
    // The flag word is 4, bit 2, because the object is element 2; its TID 5 travels as a number.
    EXPECT_EQ(read_frame(), bytes({0x31, 0, 0, 0, 0x04, 0, 0, 0}) +
                                "A           3C           4ShowN           5LT");
}

TEST_F(Connection, ObjectsAtElementsTwoAndThreeSetFlagBitsTwoAndThree)
{
    connect_peer();
    // Objects at 2 and 3 give 4 + 8 = 12, and a true await adds bit 0 for 13. The plain 9 at
    // element 4 sets no bit, so the receiver can tell it from a TID.
    const Value message = rt::array("Pair", object_with_tid(3), object_with_tid(4), 9);
    const std::string encoded = "A           4C           4PairN           3N           4N           9";

    rt::RSEND(false, message);
    EXPECT_EQ(read_frame(), le32(4 + encoded.size()) + le32(12) + encoded);
    rt::RSEND(true, message);
    EXPECT_EQ(read_frame(), le32(4 + encoded.size()) + le32(13) + encoded);

    // The caller's message keeps its objects.
    EXPECT_TRUE(message.at(2).is_object());
    EXPECT_TRUE(message.at(3).is_object());
}

TEST_F(Connection, AnObjectWithoutTidIsSentAsNilWithItsFlagSet)
{
    connect_peer();
    // The missing TID travels as "U", but bit 2 is still set, so the flag follows the element's
    // being an object and not its having a TID.
    rt::RPOSTCOMMAND("Show", object_with_tid(Value()));
    const std::string encoded = "A           2C           4ShowU";
    EXPECT_EQ(read_frame(), le32(4 + encoded.size()) + le32(4) + encoded);
}

TEST_F(Connection, AnObjectInsideAnArrayElementIsNotReplaced)
{
    connect_peer();
    // Only top-level elements are replaced. The nested object travels as the letter "O" and its
    // TID 7 is lost, with a flag word of 0.
    rt::RPOSTCOMMAND("Add", rt::array(object_with_tid(7)));
    const std::string encoded = "A           2C           3AddA           1O";
    EXPECT_EQ(read_frame(), le32(4 + encoded.size()) + le32(0) + encoded);
}

TEST_F(Connection, OnlyTheFirstThirtyOneElementsCanTravelAsTids)
{
    // Element 31 has the last flag bit; an object at element 32 travels as its letter.
    connect_peer();
    // Thirty nils with "Many" in front make 31 elements. The last becomes the object with TID 6,
    // and the object appended after it is element 32. That leaves 29 nils between, the "U"s in the
    // expected text.
    rt::Array elements(30, Value());
    elements.insert(elements.begin(), Value("Many"));
    elements.back() = object_with_tid(6);
    elements.push_back(object_with_tid(8));
    rt::RSEND(false, Value(elements));
    const std::string encoded = "A          32C           4Many" + std::string(29, 'U') +
                                "N           6" + "O";
    EXPECT_EQ(read_frame(), le32(4 + encoded.size()) + le32(1u << 31) + encoded);
}

TEST_F(Connection, AMessageThatIsNoArrayIsSentAsItIs)
{
    connect_peer();
    // Without elements there is nothing to flag, so only bit 0 from the true await is set.
    rt::RSEND(true, Value("text"));
    const std::string encoded = "C           4text";
    EXPECT_EQ(read_frame(), le32(4 + encoded.size()) + le32(1) + encoded);
}

TEST_F(Connection, RpostcommandSendsNilArgumentsAsElements)
{
    connect_peer();
    // The nil must hold its place; if it were dropped, "x" would move up to element 2.
    rt::RPOSTCOMMAND("SetText", nullptr, "x");
    EXPECT_EQ(read_frame(), rt::frame::encode(0, rt::array("SetText", nullptr, "x")));
}

TEST_F(Connection, ALargeFrameIsSentWhole)
{
    connect_peer();
    const Value message = rt::array("Big", std::string(300000, 'b'));
    std::string received;
    // The frame may exceed what the socket buffers hold, and RSEND would then block if nobody read
    // at the same time.
    std::thread reader([&] { received = read_frame(); });
    rt::RSEND(false, message);
    reader.join();
    EXPECT_EQ(received, rt::frame::encode(0, message));
}

TEST_F(Connection, FramesOfEverySizeFollowEachOtherWhole)
{
    // The frames are written into one buffer kept between sends; a short frame after a long
    // one, and one after a frame too large to keep the buffer of, are sent as themselves.
    connect_peer();
    const std::vector<Value> messages = {
        rt::array("Show", 1, true),
        rt::array("Big", std::string(70000, 'b')),
        rt::array("Hide", 2),
        rt::array("Text", std::string(3000, 't')),
        rt::array("Text", "t"),
    };
    for (const Value& message : messages) {
        std::string received;
        // Reading in a thread lets the 70000-byte frame drain while it is sent. The join comes
        // before the comparison, and before the next frame is written.
        std::thread reader([&] { received = read_frame(); });
        rt::RSEND(false, message);
        reader.join();
        EXPECT_EQ(received, rt::frame::encode(0, message)) << rt::debug_text_prefix(message, 40);
    }
}

// An object whose TID lookup records the routines active while a frame is being written.
class TracedObject : public TestObject {
public:
    // Called while the frame is being written, so the snapshot shows the calls that led there,
    // innermost first.
    Value terminal_id() const override
    {
        calls = rt::trace::snapshot();
        return 5;
    }
    // Mutable because the lookup is const. The recorded arguments hold the object itself, so it
    // would keep itself alive until this is cleared.
    mutable std::vector<rt::trace::CallInfo> calls;
};

TEST_F(Connection, PostedCommandsAndRepliesAreSentAsTheirMessageArrays)
{
    // RPOSTCOMMAND and the loop's reply write the frame from the arguments themselves; it
    // must be the frame of the message array, objects at the top level as TIDs.
    connect_peer();
    const std::vector<Value> values = {
        Value(),
        Value(true),
        Value(6),
        Value("Yes"),
        Value(std::string(500, 'r')),
        rt::array("nested", object_with_tid(7)),  // travels as "O", no flag
        Value(object_with_tid(5)),                // travels as TID 5, with its flag
        Value(object_with_tid(Value())),          // no TID yet: nil, with its flag
    };
    for (const Value& value : values) {
        SCOPED_TRACE(rt::debug_text_prefix(value, 40));
        // RSEND with a built array gives the reference frame; RPOSTCOMMAND with the same elements
        // must match it byte for byte.
        rt::RSEND(false, rt::array("return", value));
        const std::string expected_reply = read_frame();
        rt::RPOSTCOMMAND("return", value);
        EXPECT_EQ(read_frame(), expected_reply);

        // The value stands at elements 2 and 4, so the object with TID 5 gives the flag word 4 +
        // 16 = 20. This checks that a repeated value is flagged at both places.
        rt::RSEND(false, rt::array("Set", value, 3, value, "text"));
        const std::string expected_post = read_frame();
        rt::RPOSTCOMMAND("Set", value, 3, value, "text");
        EXPECT_EQ(read_frame(), expected_post);
    }
}

TEST_F(Connection, APostedCommandShowsItsMessageInReports)
{
    // A report taken while the frame is written names RSEND and RPOSTCOMMAND with the
    // message, although no array of it was built to send.
    connect_peer();
    auto object = rt::make<TracedObject>();
    // The reports hold the object in their arguments: let go of them, however the test ends.
    struct ClearReports {
        TracedObject& object;
        ~ClearReports() { object.calls.clear(); }
    } clear_reports{*object};
    const Value reply(object);
    const Value text("some text");
    // Holds the object itself, not its TID: reports show the message as the caller gave it.
    const Value expected = rt::array("SetText", reply, text, 12);

    rt::RPOSTCOMMAND("SetText", object, text, 12);
    read_frame();
    // An ASSERT, since the lines below index the first two entries.
    ASSERT_GE(object->calls.size(), 2u);
    EXPECT_EQ(object->calls[0].name, "RSEND");
    // RSEND's arguments are the await flag and the message, while RPOSTCOMMAND shows the message
    // as its single argument.
    EXPECT_EQ(Value(object->calls[0].arguments), rt::array(false, expected));
    EXPECT_EQ(object->calls[1].name, "RPOSTCOMMAND");
    EXPECT_EQ(Value(object->calls[1].arguments), rt::array(expected));

    // Emptied so that the checks below cannot pass on the report of the first post.
    object->calls.clear();
    rt::RPOSTCOMMAND("return", reply);
    read_frame();
    ASSERT_GE(object->calls.size(), 2u);
    EXPECT_EQ(object->calls[0].name, "RSEND");
    EXPECT_EQ(Value(object->calls[0].arguments), rt::array(false, rt::array("return", reply)));
    EXPECT_EQ(object->calls[1].name, "RPOSTCOMMAND");
    EXPECT_EQ(Value(object->calls[1].arguments), rt::array(rt::array("return", reply)));
}

TEST_F(Connection, RsendWithoutAConnectionShowsTheFailureBoxAndReturns)
{
    // Must come before the capture below, because its first call captures stderr itself.
    const bool readable = boxes_on_stderr();
    ::testing::internal::CaptureStderr();
    rt::RPOSTCOMMAND("Show", object_with_tid(5), true);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(rt::connected());
    if (readable) {
        // `rfind` with position 0 matches only at the very start, so the box must be the first
        // thing written.
        EXPECT_EQ(err.rfind("Remote terminal: Connection failure: ", 0), 0u) << err;
        EXPECT_NE(err.find("\r\nRSEND "), std::string::npos) << err;
        EXPECT_NE(err.find("\r\nRPOSTCOMMAND "), std::string::npos) << err;
        // The call list in the box runs from the innermost routine outwards.
        EXPECT_LT(err.find("\r\nRSEND "), err.find("\r\nRPOSTCOMMAND ")) << err;
    }
}

TEST_F(Connection, AReplyWithoutAConnectionShowsTheFailureBoxAndReturns)
{
    const bool readable = boxes_on_stderr();
    ::testing::internal::CaptureStderr();
    // Repeats the check for the two-element "return" message, the form a reply takes.
    rt::RPOSTCOMMAND("return", Value(6));
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (readable) {
        EXPECT_EQ(err.rfind("Remote terminal: Connection failure: ", 0), 0u) << err;
        EXPECT_LT(err.find("\r\nRSEND "), err.find("\r\nRPOSTCOMMAND ")) << err;
        EXPECT_NE(err.find("\r\nRPOSTCOMMAND "), std::string::npos) << err;
    }
}

// A terminal that went before the server's setup was sent (a port scan, a health check)
// costs one report, not one for every frame sent after the first failure.
TEST_F(Connection, OnceASendHasFailedTheLaterSendsShowNoFurtherBox)
{
    const bool readable = boxes_on_stderr();
    connect_peer();
    // TCP may still accept a send or two after the peer has closed, as the failure shows only once
    // the reset comes back. The 40 sends with 5 ms between them give it time and leave many sends
    // after it.
    close_peer();
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 40; ++i) {
        rt::RPOSTCOMMAND("Show", object_with_tid(5), true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (!readable)
        GTEST_SKIP() << "message boxes are real windows on this platform";
    std::size_t boxes = 0;
    // Continuing at `at + 1` counts every occurrence, so a second box cannot hide behind the
    // first.
    for (auto at = err.find("Connection failure: "); at != std::string::npos;
         at = err.find("Connection failure: ", at + 1))
        ++boxes;
    EXPECT_EQ(boxes, 1u) << err;
}

// --- Receiving ---------------------------------------------------------------------------

TEST_F(Connection, RrecvReadsAFrameThatArrivesInPieces)
{
    connect_peer();
    const std::string frame = rt::frame::encode(0, rt::array("event:lclick", 1, "text"));
    std::thread sender([&] {
        // The cuts fall after bytes 3 and 4, so the length field itself arrives as three bytes and
        // one, and the body after it.
        for (const auto& [from, length] : {std::pair<std::size_t, std::size_t>{0, 3}, {3, 1},
                                           {4, std::string::npos}}) {
            EXPECT_TRUE(loopback::send_all(m_peer, frame.substr(from, length)));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // Starts as the opposite of what the frame carries, so the check at the end shows that RRECV
    // wrote it.
    bool await = true;
    const Value message = rt::RRECV(await);
    sender.join();
    EXPECT_EQ(message, rt::array("event:lclick", 1, "text"));
    EXPECT_FALSE(await);
}

TEST_F(Connection, TwoFramesInOneSendGiveTwoMessages)
{
    connect_peer();
    // Both frames may come out of one read, so the bytes after the first must be kept for the next
    // RRECV. Await turns true and then false, following bit 0 of each frame.
    send_to_server(rt::frame::encode(1, rt::array("return", 6)) +
                   rt::frame::encode(0, rt::array("event:close", 2)));
    bool await = false;
    EXPECT_EQ(rt::RRECV(await), rt::array("return", 6));
    EXPECT_TRUE(await);
    EXPECT_EQ(rt::RRECV(await), rt::array("event:close", 2));
    EXPECT_FALSE(await);
}

TEST_F(Connection, AFlaggedRegisteredTidBecomesTheObject)
{
    const auto object = object_with_tid(Value());
    // The registry belongs to this test's session, so the first TID given out is 1, the number in
    // the frame below.
    object->nTID = rt::RTIDALLOC(object);
    ASSERT_EQ(object->nTID, Value(1));
    connect_peer();
    // The event frame of the terminal, byte for byte.
    send_to_server(bytes({0x37, 0, 0, 0, 0x04, 0, 0, 0}) +
                   "A           2C          12event:lclickN           1");
    bool await = true;
    const Value message = rt::RRECV(await);
    EXPECT_FALSE(await);
    ASSERT_TRUE(message.is_array());
    ASSERT_EQ(message.array().size(), 2u);
    EXPECT_EQ(message.at(1), Value("event:lclick"));
    ASSERT_TRUE(message.at(2).is_object());
    // Compares pointers: the element must be the registered object itself, not an equal one.
    EXPECT_EQ(message.at(2).object().get(), object.get());
}

TEST_F(Connection, AFlaggedUnknownTidBecomesNil)
{
    const auto object = object_with_tid(Value());
    object->nTID = rt::RTIDALLOC(object);
    connect_peer();
    // Flagged: element 2 names a TID nobody holds, 3 is no number, 4 is no whole number,
    // 5 is the registered TID 1.
    const std::string message_bytes = "A           5C           7event:xN           7"
                                      "C           11N         1.5N           1";
    // 4 + 8 + 16 + 32 flags elements 2 to 5. The bad ones become nil one by one and do not keep
    // element 5 from being resolved.
    send_to_server(le32(4 + message_bytes.size()) + le32(4 | 8 | 16 | 32) + message_bytes);
    bool await = true;
    const Value message = rt::RRECV(await);
    ASSERT_TRUE(message.is_array());
    ASSERT_EQ(message.array().size(), 5u);
    EXPECT_EQ(message.at(1), Value("event:x"));
    EXPECT_EQ(message.at(2), Value());
    EXPECT_EQ(message.at(3), Value());
    EXPECT_EQ(message.at(4), Value());
    ASSERT_TRUE(message.at(5).is_object());
    EXPECT_EQ(message.at(5).object().get(), object.get());
}

TEST_F(Connection, AnUnknownTidIsNotedByItsFirstCharactersOnly)
{
    connect_peer();
    // A flagged element may hold any value that fits a frame: a long text, a large array.
    const rt::Array numbers(8000, Value(123456));
    // The flags 4 and 8 mark the text and the array as TIDs, so each should cause one note.
    send_to_server(rt::frame::encode(
        4 | 8, rt::array("event:x", std::string(std::size_t{1} << 20, 'x'), Value(numbers))));
    // Notes of a kind are shown whole five a second: the unknown TIDs of the tests before
    // must not hold these two back.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ::testing::internal::CaptureStderr();
    bool await = true;
    const Value message = rt::RRECV(await);
    // Notes still held back must be written out before the capture is read.
    rt::flush_notes();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(message, rt::array("event:x", Value(), Value()));
    std::size_t notes = 0;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        notes += line.find("names TID") != std::string::npos;
        // A note that printed the value would run to thousands of characters; this bound allows
        // the beginning only.
        EXPECT_LT(line.size(), 200u) << line.substr(0, 200);
    }
    EXPECT_EQ(notes, 2u) << err.substr(0, 400);
}

TEST_F(Connection, UnflaggedElementsStayAsTheyCame)
{
    const auto object = object_with_tid(Value());
    object->nTID = rt::RTIDALLOC(object);
    connect_peer();
    // TID 1 is registered, but with a flag word of 0 the 1 is an ordinary number and must not
    // become the object.
    send_to_server(rt::frame::encode(0, rt::array("event:lclick", 1)));
    bool await = true;
    EXPECT_EQ(rt::RRECV(await), rt::array("event:lclick", 1));
    EXPECT_FALSE(await);
}

TEST_F(Connection, FramesTooShortForAFlagWordAreDropped)
{
    connect_peer();
    // Lengths 0, 3 and 1 are below the four bytes of a flag word. Their bodies must still be
    // consumed, or the next length would be read from the middle of "abc".
    send_to_server(le32(0) + le32(3) + "abc" + le32(1) + "x" +
                   rt::frame::encode(1, rt::array("return", true)));
    bool await = false;
    EXPECT_EQ(rt::RRECV(await), rt::array("return", true));
    EXPECT_TRUE(await);
}

TEST_F(Connection, AFrameThatBreaksADecodingLimitIsDroppedAndTheNextIsRead)
{
    connect_peer();
    std::string deep;
    // The `<=` opens one array more than the limit. The frame's length is still valid, so the
    // reader can drop exactly this frame and find the next.
    for (int i = 0; i <= rt::wire::kMaxNestingDepth; ++i)
        deep += "A           1";
    send_to_server(le32(4 + deep.size()) + le32(0) + deep +
                   rt::frame::encode(0, rt::array("return", 2)));
    bool await = true;
    EXPECT_EQ(rt::RRECV(await), rt::array("return", 2));
}

TEST_F(Connection, ABodyOfTheLengthLimitIsRead)
{
    connect_peer();
    // Flag word, array header and string header: 4 + 13 + 13 bytes around the text.
    const std::size_t text_size = rt::frame::kMaxBodyLength - 30;
    const Value message = rt::array(std::string(text_size, 'm'));
    const std::string frame = rt::frame::encode(0, message);
    ASSERT_EQ(rt::frame::read_le32(frame), rt::frame::kMaxBodyLength);
    // A body this large may not fit the socket buffers, so it has to be sent while RRECV reads.
    std::thread sender([&] { EXPECT_TRUE(loopback::send_all(m_peer, frame)); });
    bool await = true;
    const Value received = rt::RRECV(await);
    sender.join();
    ASSERT_TRUE(received.is_array());
    ASSERT_TRUE(received.at(1).is_string());
    EXPECT_EQ(received.at(1).string().size(), text_size);
    EXPECT_EQ(received, message);
}

TEST_F(Connection, AnUntrustedBodyLengthEndsTheSession)
{
    // One past the limit, then two lengths that would be negative as signed 32-bit numbers. The
    // peer stays open and sends only a few bytes, so RRECV must give up on the length alone;
    // waiting for the body would hang.
    for (std::uint32_t length : {rt::frame::kMaxBodyLength + 1, 0x80000000u, 0xFFFFFFFFu}) {
        connect_peer();
        send_to_server(le32(length) + le32(0) + "A           0");
        bool await = false;
        EXPECT_THROW(rt::RRECV(await), rt::SessionLost) << length;
        // Both ends are closed so that the next round's connect_peer starts afresh.
        rt::RDISCONNECT();
        close_peer();
    }
}

TEST_F(Connection, ThePeerClosingWhileRrecvWaitsEndsTheSession)
{
    const bool readable = boxes_on_stderr();
    struct Case {
        const char* what;
        // The peer's close follows these bytes. The last case announces 20 bytes but delivers 8:
        // the flag word and four characters of the message.
        std::string sent_before_close;
    };
    const std::vector<Case> cases = {
        {"nothing sent", ""},
        {"half a length field", std::string("\x10\x00", 2)},
        {"half a body", le32(20) + le32(0) + "A   "},
    };
    for (const auto& c : cases) {
        connect_peer();
        send_to_server(c.sent_before_close);
        close_peer();
        bool await = false;
        ::testing::internal::CaptureStderr();
        EXPECT_THROW(rt::RRECV(await), rt::SessionLost) << c.what;
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (readable) {
            EXPECT_EQ(err.rfind("Remote terminal: Connection failure: ", 0), 0u) << err;
            // The box names both routines active at the failure, the one reading bytes and RRECV
            // above it.
            EXPECT_NE(err.find("\r\nRECV_BYTES "), std::string::npos) << err;
            EXPECT_NE(err.find("\r\nRRECV "), std::string::npos) << err;
        }
        rt::RDISCONNECT();
    }
}

TEST_F(Connection, RrecvWithoutAConnectionEndsTheSession)
{
    // With no connection at all RRECV must throw, as it does for a lost one, and not return a
    // message. The capture keeps the failure report out of the test's output.
    bool await = false;
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(rt::RRECV(await), rt::SessionLost);
    ::testing::internal::GetCapturedStderr();
}

}  // namespace
