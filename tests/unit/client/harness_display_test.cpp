// The headless terminal against a scripted server on loopback: what it does with windows
// that go while something waits on them, and its walks of whatever tree the server builds.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "rtserver/client/test_terminal.h"
#include "recording_display.h"
#include "rtserver/transport/frame.h"
#include "rtserver/transport/frame_reader.h"

namespace {

using namespace client_test;
using rt::Value;
using rt::array;

// Feeds a headless terminal hand-written frames over a real socket and compares the answers it
// sends back. ScriptedServer carries the bytes; Session connects a terminal to it and brings both
// to a resting state, a frame with its MDI client and one command, the main loop, left unanswered.
// From there a test sends its frames, lets the terminal read them by waiting on some effect, and
// collects the answers once the main loop is again the one command waiting. Most cases take away a
// window that a box or a dialog run depends on; the last one builds trees that are very deep or
// loop back.
const Value kNil;
// A wait that the faults below would hang fails soon; a tree of 100,000 levels takes
// seconds to build under the sanitizers on a busy machine, and gets a long one.
constexpr std::chrono::milliseconds kShortWatchdog{3000};
constexpr std::chrono::milliseconds kDeepTreeWatchdog{120000};

// A server that listens on a loopback port of its own, sends the frames a test gives it and
// reads back what the terminal sent.
class ScriptedServer {
public:
    // The port in the zeroed address is 0, so the system picks a free one, and getsockname() reads
    // back which. As the socket listens from here on, a terminal can connect before accept() is
    // called. A failed socket() shows up as a failed bind().
    ScriptedServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_listener, 1) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no loopback listener");
        m_port = ntohs(address.sin_port);
    }
    ~ScriptedServer()
    {
        // A thread that is still joinable when it is destroyed ends the program, and the writer
        // uses m_peer, so it is joined before the sockets are closed.
        if (m_writer.joinable())
            m_writer.join();
        if (m_peer >= 0)
            ::close(m_peer);
        ::close(m_listener);
    }

    int port() const { return m_port; }
    // Blocks until a terminal has connected. Call it once, before send() and received(), which
    // both work on m_peer.
    void accept() { m_peer = ::accept(m_listener, nullptr, nullptr); }

    // Sent from a thread of its own: the terminal reads them as the test waits.
    void send(std::vector<std::pair<Value, std::uint32_t>> frames)
    {
        // Waits for the batch before: two writers could mix their bytes, and assigning to a thread
        // that is still joinable ends the program. So the terminal has to be reading while an
        // earlier large batch is still under way.
        if (m_writer.joinable())
            m_writer.join();
        std::string bytes;
        for (const auto& [message, flags] : frames)
            bytes += rt::frame::encode(flags, message);
        m_writer = std::thread([this, bytes = std::move(bytes)] {
            for (std::size_t sent = 0; sent < bytes.size();) {
                // One call may take just a part of the bytes, hence the loop. MSG_NOSIGNAL turns a
                // connection the terminal has closed into an error return; the signal would
                // otherwise kill the test process. What is left is then not sent.
                const ssize_t n = ::send(m_peer, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                sent += static_cast<std::size_t>(n);
            }
        });
    }

    // Every whole message the terminal has sent so far.
    std::vector<Value> received()
    {
        char buffer[4096];
        for (;;) {
            // Takes what has arrived and does not wait for more; a closed connection ends the loop
            // as well.
            const ssize_t n = ::recv(m_peer, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0)
                break;
            m_reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
        for (;;) {
            auto result = m_reader.next();
            auto* frame = std::get_if<rt::frame::FrameReader::Frame>(&result);
            // Anything but a frame means no whole message is left. The start of a message stays in
            // m_reader and is completed by a later call.
            if (!frame)
                break;
            m_received.push_back(frame->message);
        }
        // The list grows over the whole session, so a second call gives the earlier messages
        // again, followed by the new ones.
        return m_received;
    }

private:
    int m_listener = -1;
    int m_peer = -1;
    int m_port = 0;
    std::thread m_writer;
    rt::frame::FrameReader m_reader;
    std::vector<Value> m_received;
};

// One terminal connected to one scripted server. The order of the members matters: the terminal
// needs the server's port when it is constructed, and it is destroyed first.
struct Session {
    ScriptedServer server;
    TestTerminal terminal;

    explicit Session(std::chrono::milliseconds watchdog = kShortWatchdog)
        : terminal(server.port(), watchdog)
    {
        // The terminal's constructor has connected already, which the listening socket allows;
        // this call just picks the connection up, on the same thread.
        server.accept();
        // Frame 1 with its MDI client 2, and the main loop running.
        server.send({{array("$RtcFrameWindow", 1, "Demo"), 0},
                     {array("$RtcMDIClientWindow", 2, 1), kParent},
                     {array("Add", 1, 2, true, kNil, kNil), kTargetAndChild},
                     {array("Show", 1, true), kTarget},
                     {array("#RtcMain"), kAwait}});
        // The main loop's command is not answered while the session lasts, so a count of 1 means
        // at rest.
        terminal.wait_until([&] { return terminal.protocol().waits().commands_waiting() == 1; },
                            "the main loop");
    }

    // Until only the main loop waits for an answer, then every answer the terminal sent.
    std::vector<Value> answers_once_only_the_main_loop_waits()
    {
        terminal.wait_until([&] { return terminal.protocol().waits().commands_waiting() == 1; },
                            "every answer but the main loop's");
        std::vector<Value> answers;
        for (const Value& message : server.received()) {
            // An answer is an array of "return" and the value; other messages, such as events, are
            // passed over. The order sent is kept, as the tests compare it.
            if (message.array()[0] == Value("return"))
                answers.push_back(message.array()[1]);
        }
        return answers;
    }
};

// Frames that set up a wait and then take its window away, and the answers this must lead to.
struct GoneOwnerCase {
    const char* what;
    std::vector<std::pair<Value, std::uint32_t>> frames;  // after the session's start
    std::vector<Value> answers;                          // in the order sent
};

TEST(HarnessDisplay, WhatWaitsOnAWindowThatGoesIsAnsweredOnceAsARealTerminalWould)
{
    // In the nested case dialog 4 was made on dialog 3, so destroying 3 takes 4 with it: the box
    // on 4 is answered first with 1, then the run of 4 with nil, from the innermost outwards. In
    // the last case one nil is the immediate refusal of the second Execute and the other comes
    // with the Destroy.
    const GoneOwnerCase cases[] = {
        {"a box with Cancel on a destroyed dialog answers Cancel",
         {{array("$RtcDialog", 3, 1, "Settings"), kParent},
          {array("MessageBox", 3, "Save?", "Settings", 1), kAwait | kTarget},
          {array("Destroy", 3), kTarget}},
         {Value(2)}},
        {"a Yes/No box on a destroyed MDI child answers nil",
         {{array("$RtcMDIChildWindow", 3, 2, "Child"), kParent},
          {array("MessageBox", 3, "Keep?", "Child", 36), kAwait | kTarget},
          {array("Destroy", 3), kTarget}},
         {kNil}},
        {"the run of a destroyed dialog answers nil",
         {{array("$RtcDialog", 3, 1, "Settings"), kParent},
          {array("Execute", 3), kAwait | kTarget},
          {array("Destroy", 3), kTarget}},
         {kNil}},
        {"a box in a run, both on a dialog made on a destroyed dialog",
         {{array("$RtcDialog", 3, 1, "Outer"), kParent},
          {array("$RtcDialog", 4, 3, "Inner"), kParent},
          {array("Execute", 4), kAwait | kTarget},
          {array("MessageBox", 4, "Sure?", "Inner", 0), kAwait | kTarget},
          {array("Destroy", 3), kTarget}},
         {Value(1), kNil}},
        {"a dialog run twice answers each run once",
         {{array("$RtcDialog", 3, 1, "Settings"), kParent},
          {array("Execute", 3), kAwait | kTarget},
          {array("Execute", 3), kAwait | kTarget},
          {array("Destroy", 3), kTarget}},
         {kNil, kNil}},
    };
    for (const GoneOwnerCase& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        auto frames = c.frames;
        frames.push_back({array("$RtcLabel", 99, "last"), 0});
        s.server.send(std::move(frames));
        // The label is the last frame of the case. Once it is found the others have been handled
        // too, so a count of 1 afterwards cannot be the one from before the case.
        s.terminal.wait_until([&] { return s.terminal.find(99) != nullptr; }, "every frame");
        EXPECT_EQ(s.answers_once_only_the_main_loop_waits(), c.answers);
        // With no box left to answer, the user cannot cause a second answer to the same request.
        EXPECT_THROW(s.terminal.answer_message_box(kIdOk), HarnessError) << "no box is left";
    }
}

TEST(HarnessDisplay, ASecondExecuteOfARunningDialogIsAnsweredNilAndTheFirstKeepsTheUsersAnswer)
{
    Session s;
    s.server.send({{array("$RtcDialog", 3, 1, "Settings"), kParent},
                   {array("Execute", 3), kAwait | kTarget},
                   {array("Execute", 3), kAwait | kTarget}});
    // The refused Execute is recorded as a problem, which tells the test that it has been handled.
    s.terminal.wait_until([&] { return s.terminal.problems().size() == 1; }, "the second run");
    EXPECT_EQ(s.terminal.wait_for_dialog_run(), s.terminal.find(3));
    s.terminal.end_dialog_run(Value("OK"));
    // The nil for the second Execute comes first, as it is given at once; the first waits for the
    // user and gets "OK".
    EXPECT_EQ(s.answers_once_only_the_main_loop_waits(), (std::vector<Value>{kNil, Value("OK")}));
}

TEST(HarnessDisplay, ABoxOnAWindowTheUserClosedIsAnsweredToo)
{
    Session s;
    s.server.send({{array("$RtcDialog", 3, 1, "Settings"), kParent},
                   {array("MessageBox", 3, "Save?", "Settings", 3), kAwait | kTarget}});
    s.terminal.wait_for_message_box();
    // The dialog has not registered for a close event, so nothing is sent to the server: the
    // terminal closes the window by itself and has to answer the box on it, here with Cancel.
    EXPECT_FALSE(s.terminal.request_close(s.terminal.find(3)).sent()) << "no close registered";
    EXPECT_EQ(s.answers_once_only_the_main_loop_waits(), std::vector<Value>{Value(kIdCancel)});
}

TEST(HarnessDisplay, FindInEndsOnAnyTreeTheServerSends)
{
    Session s(kDeepTreeWatchdog);
    // Layouts nested 100,000 deep in the frame, a label at the bottom; then layouts 3 and 4
    // added into each other.
    constexpr int kDepth = 100000;
    // Ids from 10 on stay clear of 1 to 5, which the session and the frames below use.
    constexpr int kFirst = 10;
    std::vector<std::pair<Value, std::uint32_t>> frames;
    for (int k = kFirst; k < kFirst + kDepth; ++k) {
        frames.push_back({array("$RtcVLayout", k), 0});
        // The first layout goes into the frame, each later one into the layout before: 10 into 1,
        // 11 into 10, and so on to 100009, which then gets the label. A search that called itself
        // once per level could run out of stack here.
        frames.push_back({array("Add", k == kFirst ? 1 : k - 1, k, kNil, kNil, kNil), kTargetAndChild});
    }
    frames.push_back({array("$RtcLabel", 5, "Bottom"), 0});
    frames.push_back({array("Add", kFirst + kDepth - 1, 5, kNil, kNil, kNil), kTargetAndChild});
    frames.push_back({array("$RtcVLayout", 3), 0});
    frames.push_back({array("$RtcVLayout", 4), 0});
    frames.push_back({array("Add", 3, 4, kNil, kNil, kNil), kTargetAndChild});
    // Layout 3 already holds 4, so this Add would close a circle in which a plain walk goes round
    // for ever.
    frames.push_back({array("Add", 4, 3, kNil, kNil, kNil), kTargetAndChild});
    frames.push_back({array("Show", 1, true), kAwait | kTarget});
    s.server.send(std::move(frames));
    s.answers_once_only_the_main_loop_waits();
    s.terminal.wait_until([&] { return s.terminal.protocol().objects().find(4) != nullptr; },
                          "every frame");

    const TerminalObjectRef frame = s.terminal.frame();
    EXPECT_EQ(s.terminal.find_in(frame, ObjectKind::Label, "Bottom"), s.terminal.find(5));
    // Starts inside the attempted circle, where there is no label: the search has to come to an
    // end and report nothing.
    EXPECT_EQ(s.terminal.find_in(s.terminal.find(3), ObjectKind::Label), nullptr);
    // A single problem, the Add that would close the circle; the deep nesting by itself must raise
    // none.
    ASSERT_EQ(s.terminal.problems().size(), 1u);
    EXPECT_NE(s.terminal.problems()[0].find("holds it"), std::string::npos) << s.terminal.problems()[0];
}

}  // namespace
