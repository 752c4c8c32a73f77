// The session loop against a scripted terminal over real loopback sockets.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "rtserver/runtime/call_trace.h"
#include "rtserver/session/session_loop.h"
#include "support/scripted_terminal.h"
#include "support/test_object.h"
#include "rtserver/transport/frame.h"

namespace {

using rt::Value;
using test::TerminalFrame;
using test::ScriptedTerminal;

// Each test hands the terminal its script before it calls into the runtime, since a call such as
// RMAIN returns only after the script has answered it. finish() follows once that call is over.
struct SessionLoop : ::testing::Test {
    void SetUp() override
    {
        terminal.connect_server();
    }
    ScriptedTerminal terminal;
};

TEST_F(SessionLoop, RMainSendsTheAwaitedMainCommandAndReturnsItsReply)
{
    terminal.run([](ScriptedTerminal& t) {
        const TerminalFrame main = t.receive();
        // Flag 1 marks a command whose sender waits for a reply; posted frames, such as the
        // replies to events, carry 0.
        EXPECT_EQ(main.flags, 1u);
        EXPECT_EQ(main.message, rt::array("#RtcMain"));
        t.reply("done");
    });
    EXPECT_EQ(rt::RMAIN(), Value("done"));
    terminal.finish();
}

// While RMAIN waits, each event runs the callback of the object with the given TID, and what the
// callback returns goes back as a "return" message before the wait goes on. An event without an
// argument reaches the callback with nil.
TEST_F(SessionLoop, EventsDuringAWaitReachTheirCallbackAndArePostedBackFirst)
{
    std::vector<std::string> calls;
    auto object = test::registered_object([&](rt::RObject& self, const std::string& event,
                                              const Value& argument) -> Value {
        calls.push_back(event + "/" + rt::debug_text(argument) + "/" + rt::debug_text(self.nTID));
        return event == "close" ? Value(false) : Value(7);
    });
    terminal.run([](ScriptedTerminal& t) {
        t.receive_until("#RtcMain");
        t.event("lclick", 1);
        EXPECT_EQ(t.receive().message, rt::array("return", 7));
        t.event("close", 1);
        const TerminalFrame close_reply = t.receive();
        EXPECT_EQ(close_reply.flags, 0u) << "event replies are posted";
        EXPECT_EQ(close_reply.message, rt::array("return", false));
        t.event("command", 1, "about", true);
        EXPECT_EQ(t.receive().message, rt::array("return", 7));
        t.event("command", 1);  // without its command string
        EXPECT_EQ(t.receive().message, rt::array("return", 7));
        t.reply(Value());
    });
    EXPECT_EQ(rt::RMAIN(), Value());
    terminal.finish();
    EXPECT_EQ(calls, (std::vector<std::string>{"lclick/nil/1", "close/nil/1",
                                               "command/\"about\"/1", "command/nil/1"}));
}

// The click arrives during RMAIN's wait, and its callback sends MessageBox and starts a second
// wait on top. Reply 6 therefore goes to the box, the callback's own result is posted next, and
// only then does "main" end RMAIN.
TEST_F(SessionLoop, NestedWaitsTakeRepliesInnermostFirst)
{
    Value inner_reply;
    auto object = test::registered_object([&](rt::RObject&, const std::string&, const Value&) {
        inner_reply = rt::RTSSENDCOMMAND("MessageBox", Value(), "inner", "caption", 64);
        return Value("from callback");
    });
    terminal.run([](ScriptedTerminal& t) {
        t.receive_until("#RtcMain");
        t.event("lclick", 1);
        const TerminalFrame box = t.receive();
        EXPECT_EQ(box.name(), "MessageBox");
        EXPECT_TRUE(box.await());
        t.reply(6);  // ends the inner wait, not the outer one
        EXPECT_EQ(t.receive().message, rt::array("return", "from callback"));
        t.reply("main");
    });
    EXPECT_EQ(rt::RMAIN(), Value("main"));
    terminal.finish();
    EXPECT_EQ(inner_reply, Value(6));
}

// Keeps the call chain of the moment it is written into a frame.
class ChainKeepingObject : public test::TestObject {
public:
    Value terminal_id() const override
    {
        // An object is written into a frame as its TID, so this runs in the middle of sending,
        // while RSEND and its callers are still on the call chain. A later send of the same object
        // overwrites the snapshot.
        chain_when_sent = rt::trace::snapshot();
        return nTID;
    }
    // Mutable because terminal_id() is const. The recorded arguments can include this very object,
    // a reference cycle that keeps it alive until the vector is cleared.
    mutable std::vector<rt::trace::CallInfo> chain_when_sent;
};

// Returns the first match, which is the innermost call as the chain starts with the latest one, or
// null if there is none. The pointer leads into the given chain and is valid only while that
// vector is left unchanged.
const rt::trace::CallInfo* find_call(const std::vector<rt::trace::CallInfo>& chain,
                                     std::string_view name)
{
    const auto found = std::find_if(chain.begin(), chain.end(),
                                    [&](const rt::trace::CallInfo& c) { return c.name == name; });
    return found == chain.end() ? nullptr : &*found;
}

// A click makes the callback send a box that names target, and writing target into the frame takes
// the first snapshot. A close event during the box's wait runs the callback again and takes the
// second. Reply 6 then ends the box, and the last reply ends RMAIN.
TEST_F(SessionLoop, AnAwaitedCommandShowsItsMessageInReportsWhileItIsSentAndWhileItWaits)
{
    // The awaited message is written from the arguments, not built as an array first; the
    // reports of RSEND and RTSSENDCOMMAND still show it, and the arguments outlive the wait.
    auto target = rt::make<ChainKeepingObject>();
    // Allocated before the callback object, so that one does not get TID 1 here; the script asks
    // it for its number instead.
    target->nTID = rt::RTIDALLOC(target);
    std::vector<rt::trace::CallInfo> chain_in_wait;
    // The reports hold the object in their arguments: let go of them, however the test ends.
    struct ClearReports {
        ChainKeepingObject& object;
        std::vector<rt::trace::CallInfo>& in_wait;
        // Declared after target and chain_in_wait, the guard is destroyed before them, also when a
        // failed ASSERT leaves the test early. Without it target would hold a snapshot that holds
        // target, and neither would be freed.
        ~ClearReports()
        {
            object.chain_when_sent.clear();
            in_wait.clear();
        }
    } clear_reports{*target, chain_in_wait};
    const std::string text(40, 't');  // a text kept on the heap, for the sanitizers to watch
    auto object = test::registered_object([&](rt::RObject&, const std::string& event,
                                              const Value&) -> Value {
        if (event == "close") {
            chain_in_wait = rt::trace::snapshot();
            return Value();
        }
        // The string is a temporary that lives until this full expression ends, which is after the
        // wait, so the snapshot taken during the wait can still read it.
        return rt::RTSSENDCOMMAND("MessageBox", target, std::string(text), "caption", 64);
    });
    // The reports show the object itself, while the terminal receives its TID in the same place.
    const Value box_message = rt::array("MessageBox", target, text, "caption", 64);
    terminal.run([&](ScriptedTerminal& t) {
        t.receive_until("#RtcMain");
        t.event("lclick", object->nTID.number());
        const TerminalFrame box = t.receive();
        EXPECT_TRUE(box.await());
        EXPECT_EQ(box.message, rt::array("MessageBox", target->nTID, text, "caption", 64));
        t.event("close", object->nTID.number());  // a callback runs while the box waits
        EXPECT_EQ(t.receive().message, rt::array("return", Value()));
        t.reply(6);
        EXPECT_EQ(t.receive().message, rt::array("return", 6));
        t.reply(Value());
    });
    rt::RMAIN();
    terminal.finish();

    const rt::trace::CallInfo* send = find_call(target->chain_when_sent, "RSEND");
    ASSERT_NE(send, nullptr);
    // RSEND's first argument tells whether the command is awaited: true here, false for
    // RPOSTCOMMAND in the next test.
    EXPECT_EQ(Value(send->arguments), rt::array(true, box_message));
    const rt::trace::CallInfo* sending = find_call(target->chain_when_sent, "RTSSENDCOMMAND");
    ASSERT_NE(sending, nullptr);
    EXPECT_EQ(Value(sending->arguments), rt::array(box_message));
    const rt::trace::CallInfo* waiting = find_call(chain_in_wait, "RTSSENDCOMMAND");
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(Value(waiting->arguments), rt::array(box_message));
    // Two RTSSENDCOMMAND calls are active during the close event. Searching from the back finds
    // the outer one, which is RMAIN's own #RtcMain command.
    const auto outer = std::find_if(
        chain_in_wait.rbegin(), chain_in_wait.rend(),
        [](const rt::trace::CallInfo& c) { return c.name == "RTSSENDCOMMAND"; });
    ASSERT_NE(outer, chain_in_wait.rend());
    EXPECT_EQ(Value(outer->arguments), rt::array(rt::array("#RtcMain")));
}

TEST_F(SessionLoop, ReportsTakenWhileALongTextIsSentShowItsHead)
{
    auto target = rt::make<ChainKeepingObject>();
    target->nTID = rt::RTIDALLOC(target);
    // Sixteen times the traced length, so the reports can hold only the first kMaxTracedText
    // characters while the frame is written from the whole text.
    const std::string text(16 * rt::trace::kMaxTracedText, 't');
    // The script sends no reply, because RPOSTCOMMAND does not wait for one.
    terminal.run([](ScriptedTerminal& t) { t.receive(); });
    rt::RPOSTCOMMAND("SetText", target, text);
    terminal.finish();
    // Taken out of the object, whose own reference it holds.
    const std::vector<rt::trace::CallInfo> chain = std::move(target->chain_when_sent);
    target->chain_when_sent.clear();
    const Value head = text.substr(0, rt::trace::kMaxTracedText);
    const rt::trace::CallInfo* posting = find_call(chain, "RPOSTCOMMAND");
    ASSERT_NE(posting, nullptr);
    EXPECT_EQ(Value(posting->arguments), rt::array(rt::array("SetText", target, head)));
    const rt::trace::CallInfo* send = find_call(chain, "RSEND");
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(Value(send->arguments), rt::array(false, rt::array("SetText", target, head)));
}

// None of the bad messages may run the callback, draw a reply or end RMAIN's wait. The valid click
// at the end shows that the loop still works, and it accounts for the single call counted.
TEST_F(SessionLoop, MessagesOutsideTheVocabularyAreIgnoredWithoutAReply)
{
    int called = 0;
    auto object = test::registered_object([&](rt::RObject&, const std::string&, const Value&) {
        ++called;
        return Value();
    });
    terminal.run([](ScriptedTerminal& t) {
        t.receive_until("#RtcMain");
        t.send(4, rt::array("Return", 1));  // case matters
        t.send(4, rt::array("event", 1));   // no colon
        t.send(4, rt::array("eventlclick", 1));
        t.send(4, rt::array("event:", 1));  // empty event name
        t.send(4, rt::array("event:dblclick", 1));
        t.send(4, rt::array("event:LCLICK", 1));
        // These three break the shape of a message rather than its name: no array at all, a number
        // where the name belongs, and an empty array.
        t.send(0, Value("not an array"));
        t.send(0, rt::array(5, "name is no text"));
        t.send(0, rt::array());
        // Had any of those been answered, this reply would not be the next frame.
        t.event("lclick", 1);
        EXPECT_EQ(t.receive().message, rt::array("return", Value()));
        t.reply(Value());
    });
    rt::RMAIN();
    terminal.finish();
    EXPECT_EQ(called, 1);
}

// An event is answered even when nothing can handle it, so a terminal that counts on one reply per
// event does not get stuck. All three are sent before the first answer is read.
TEST_F(SessionLoop, EventsWithoutACallableObjectAreAnsweredWithNil)
{
    auto without_callback = test::registered_object();  // TID 1, no bEvent
    terminal.run([](ScriptedTerminal& t) {
        t.receive_until("#RtcMain");
        t.event("lclick", 1);                    // no callback
        t.event("close", 42);                    // TID never handed out
        t.send(0, rt::array("event:command"));   // no object at all
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(t.receive().message, rt::array("return", Value()));
        t.reply(Value());
    });
    rt::RMAIN();
    terminal.finish();
}

TEST_F(SessionLoop, ALostConnectionDuringANestedWaitEndsEveryLevel)
{
    int levels_left_normally = 0;
    auto object = test::registered_object([&](rt::RObject&, const std::string&, const Value&) {
        rt::RTSSENDCOMMAND("Execute", Value());
        // Reached only if RTSSENDCOMMAND returns. The lost connection makes it throw instead, so
        // the exception leaves the callback and then RMAIN, and the count stays 0.
        ++levels_left_normally;
        return Value();
    });
    terminal.run([](ScriptedTerminal& t) {
        t.receive_until("#RtcMain");
        t.event("lclick", 1);
        t.receive_until("Execute");
        t.close();  // the terminal goes away while two levels wait
    });
    EXPECT_THROW(rt::RMAIN(), rt::SessionLost);
    terminal.finish();
    EXPECT_EQ(levels_left_normally, 0);
    // The depth must be back at 0 after an exception too, or later waits would start with levels
    // already used up.
    EXPECT_EQ(rt::wait_depth(), 0);
}

TEST_F(SessionLoop, WaitsNestOnlyToTheirBoundAndRefusedEventsAreStillAnswered)
{
    int calls = 0;
    int deepest = 0;
    auto object = test::registered_object([&](rt::RObject&, const std::string&, const Value&) {
        ++calls;
        // Read before this call's own box starts to wait. RMAIN's wait is level 1, so the first
        // click sees depth 1, the second 2, and the last accepted one kMaxWaitDepth.
        deepest = std::max(deepest, rt::wait_depth());
        return rt::RTSSENDCOMMAND("MessageBox", Value(), "again", "", 64);
    });
    // The 50 clicks beyond the bound are refused: each gets nil at once and opens no box.
    const int events = rt::kMaxWaitDepth + 50;
    terminal.run([events](ScriptedTerminal& t) {
        t.receive_until("#RtcMain");
        // Keep clicking instead of answering the boxes.
        int boxes = 0;
        for (int i = 0; i < events; ++i) {
            t.event("lclick", 1);
            const TerminalFrame f = t.receive();
            if (f.name() == "MessageBox")
                ++boxes;
            else
                EXPECT_EQ(f.message, rt::array("return", Value())) << "refused click " << i;
        }
        // Now answer every open box; each answer ends one level and posts its event's reply.
        for (int i = 0; i < boxes; ++i) {
            t.reply(i);
            // Waits for the reply to the event whose box was just answered, so one level is known
            // to have ended before the next answer goes out.
            t.receive_until("return");
        }
        // With all boxes answered, only RMAIN's wait is left to take this reply.
        t.reply("main");
    });
    EXPECT_EQ(rt::RMAIN(), Value("main"));
    terminal.finish();
    EXPECT_EQ(calls, rt::kMaxWaitDepth);
    EXPECT_EQ(deepest, rt::kMaxWaitDepth);
    EXPECT_EQ(rt::wait_depth(), 0);
}

// The body length of the frame that carries `message`.
std::size_t body_length(const Value& message)
{
    // encode() returns the length field together with the body, and the bound counts body bytes
    // only.
    return rt::frame::encode(4, message).size() - rt::frame::kLengthFieldSize;
}

TEST_F(SessionLoop, WaitingLevelsHoldMessagesOnlyUpToTheirBound)
{
    // Three levels hold the largest commands and a fourth one the rest of the bound but the
    // body of a close event: a click, one byte longer, is refused; the close is taken and
    // fills the bound exactly. Answering the boxes lets their bytes go: a click is taken.
    const std::size_t empty_command = body_length(rt::array("event:command", 1, ""));
    const std::size_t close = body_length(rt::array("event:close", 1));
    // "lclick" is one letter longer than "close". The test rests on this single byte, so it stops
    // here if the encoding no longer gives it.
    ASSERT_EQ(body_length(rt::array("event:lclick", 1)), close + 1);
    ASSERT_EQ(rt::kMaxWaitBytes, 4 * std::size_t{rt::frame::kMaxBodyLength});
    // Each added character adds one byte to the body, so a text of this size makes a command of
    // exactly kMaxBodyLength.
    const std::size_t largest = rt::frame::kMaxBodyLength - empty_command;
    // With M for kMaxBodyLength, the four bodies take 3M + (M - close) = 4M - close bytes. A close
    // event brings that to exactly 4M, and a click would reach 4M + 1.
    const std::size_t texts[] = {largest, largest, largest,
                                 rt::frame::kMaxBodyLength - close - empty_command};
    std::vector<std::string> calls;
    auto object = test::registered_object([&](rt::RObject&, const std::string& event,
                                              const Value& argument) {
        calls.push_back(event + "/" +
                        std::to_string(argument.is_string() ? argument.string().size() : 0));
        // The callback stays in this wait, so the event that started it keeps counting toward the
        // bound until its box is answered.
        return rt::RTSSENDCOMMAND("MessageBox", Value(), "waits", "", 64);
    });
    terminal.run([&](ScriptedTerminal& t) {
        t.receive_until("#RtcMain");
        for (const std::size_t text : texts) {
            t.event("command", 1, std::string(text, 'x'), true);
            EXPECT_EQ(t.receive().name(), "MessageBox");
        }
        t.event("lclick", 1);
        EXPECT_EQ(t.receive().message, rt::array("return", Value()));
        t.event("close", 1);
        EXPECT_EQ(t.receive().name(), "MessageBox");
        // Runs five times, once for each of the four commands and once for the close event, which
        // opened a box as well.
        for (std::size_t i = 0; i <= std::size(texts); ++i) {
            t.reply(6);
            EXPECT_EQ(t.receive().message, rt::array("return", 6));
        }
        t.event("lclick", 1);
        EXPECT_EQ(t.receive().name(), "MessageBox");
        t.reply(7);
        EXPECT_EQ(t.receive().message, rt::array("return", 7));
        t.reply(Value());
    });
    rt::RMAIN();
    terminal.finish();
    std::vector<std::string> expected;
    for (const std::size_t text : texts)
        expected.push_back("command/" + std::to_string(text));
    // The refused click leaves no entry; "lclick/0" is the one sent after the boxes were answered.
    // Both events carry no string, hence size 0.
    expected.insert(expected.end(), {"close/0", "lclick/0"});
    EXPECT_EQ(calls, expected);
}

}  // namespace
