/*
 * Drives a TerminalProtocol with frames as a server would send them and checks what comes out:
 * calls on the display, frames sent back and problems reported. Many tests start from open_frame,
 * which leaves the main loop's command unanswered; events and further commands then nest inside
 * that wait. A bad command is expected to cost one reported problem and, where an answer is
 * awaited, one nil return, after which the next frame works as usual. An impossible body length or
 * an early close, by contrast, loses the session.
 */
#include "rtserver/client/terminal_protocol.h"

#include <gtest/gtest.h>

#include "recording_display.h"

namespace {

using namespace client_test;
using rt::Value;
using rt::array;

const Value kNil;

// The frame window 1, its MDI client 2 added to it, and the main loop waiting.
void open_frame(Fixture& f)
{
    f.receive(array("$RtcFrameWindow", 1, "Demo", kNil, kNil, kNil, kNil));
    // An event that was not registered for an object is refused by report_event, so the tests that
    // report "command" on the frame depend on these registrations.
    f.receive(array("RegisterEvent", 1, "close"), kTarget);
    f.receive(array("RegisterEvent", 1, "command"), kTarget);
    f.receive(array("$RtcMDIClientWindow", 2, 1), kParent);
    f.receive(array("Add", 1, 2, true, kNil, kNil), kTargetAndChild);
    // Awaited: the return that answers it is sent when the main loop ends, so after this call one
    // wait is open, "command:#RtcMain".
    f.receive(array("#RtcMain"), kAwait);
}

TEST(TerminalProtocol, FlaggedTidsBecomeTheObjectsThisTerminalCreated)
{
    Fixture f;
    open_frame(f);
    const TerminalObjectRef frame = f.protocol.objects().find(1);
    const TerminalObjectRef client = f.protocol.objects().find(2);
    ASSERT_TRUE(frame && client);
    EXPECT_EQ(frame->text(), "Demo");
    EXPECT_EQ(client->creator(), frame);
    ASSERT_EQ(frame->children().size(), 1u);
    EXPECT_EQ(frame->children().front().child, client);
    EXPECT_EQ(frame->children().front().second, Value(true));
    EXPECT_EQ(client->container(), frame);
    // RegisterEvent and "#RtcMain" make no display call. The next test counts on these three being
    // all that open_frame leaves behind.
    EXPECT_EQ(f.display.calls, (std::vector<std::string>{"created 1", "created 2", "added 1 2"}));
    EXPECT_TRUE(f.display.problems.empty());
}

TEST(TerminalProtocol, AFlaggedTidThatWasNeverCreatedIsRefusedAndAnAwaitedOneIsAnsweredNil)
{
    Fixture f;
    open_frame(f);
    f.receive(array("Show", 7, true), kTarget);
    // Two refusals but one reply: Show is not awaited, so nothing may be sent for it, while this
    // box must be answered even though it was never shown.
    f.receive(array("MessageBox", 7, "text", "caption", 64), kAwait | kTarget);
    ASSERT_EQ(f.display.problems.size(), 2u);
    EXPECT_NE(f.display.problems[0].find("element 2"), std::string::npos) << f.display.problems[0];
    EXPECT_NE(f.display.problems[0].find("7"), std::string::npos);
    EXPECT_NE(f.display.problems[1].find("answered nil"), std::string::npos);
    const auto out = f.out.take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].message, array("return", kNil));
    EXPECT_EQ(f.display.calls.size(), 3u) << "nothing shown for the refused commands";
}

struct BadMessage {
    const char* what;
    Value message;
    std::uint32_t flags;
    const char* reason_part;
};

TEST(TerminalProtocol, MalformedCommandsAreReportedSkippedAndTheNextFrameStillWorks)
{
    // Each case meets the same two objects, frame 1 and button 3, and breaks one rule. "Execute of
    // a frame" and "Get of a button" are awaited, so these also have to be answered.
    const BadMessage cases[] = {
        {"unknown command", array("Blink", 1), kTarget, "unknown command"},
        {"not an array", Value("Show"), 0, "not an array"},
        {"no name", array(5, 1), 0, "not an array with a name"},
        {"TID in use", array("$RtcButton", 1, "OK"), 0, "already in use"},
        {"TID 0", array("$RtcButton", 0, "OK"), 0, "not a whole number"},
        {"creation without its text", array("$RtcLabel", 9), 0, "too few arguments"},
        {"Add into a button", array("Add", 3, 1, kNil, kNil, kNil), kTargetAndChild, "container"},
        {"Add of a non-object", array("Add", 1, "x", kNil, kNil, kNil), kTarget, "container"},
        {"menu item of three strings", array("SetMenu", 1, array(array("File", array(array("a", "b", "c"))))),
         kTarget, "item 1"},
        {"menu on a button", array("SetMenu", 3, Value(rt::Array{})), kTarget, "only a frame"},
        {"Execute of a frame", array("Execute", 1), kAwait | kTarget, "only a dialog"},
        {"Get of a button", array("Get", 3), kAwait | kTarget, "edits only"},
        {"event name not a string", array("RegisterEvent", 1, 5), kTarget, "not a string"},
    };
    for (const BadMessage& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.receive(array("$RtcFrameWindow", 1, "Demo"));
        f.receive(array("$RtcButton", 3, "OK"));
        f.receive(c.message, c.flags);
        // The fixture is new for each case, so exactly one problem means that the two creations
        // passed and the bad message was reported once.
        ASSERT_EQ(f.display.problems.size(), 1u);
        EXPECT_NE(f.display.problems[0].find(c.reason_part), std::string::npos) << f.display.problems[0];
        const bool awaited = c.flags & kAwait;
        EXPECT_EQ(f.out.take().size(), awaited ? 1u : 0u);
        // A good command straight after the bad one: "shown 1" as the last call proves that the
        // refusal left the protocol working.
        f.receive(array("Show", 1, true), kTarget);
        EXPECT_EQ(f.display.calls.back(), "shown 1");
    }
}

TEST(TerminalProtocol, ARefusalNamesTheRefusedValueByItsStart)
{
    Fixture f;
    f.receive(array("$RtcFrameWindow", 1, "Demo"));
    // A mebibyte of sevens stands where a TID belongs. The report must quote its start and stay
    // below 300 characters, so that a huge value does not fill the problem text.
    const std::string long_text(std::size_t{1} << 20, '7');
    f.receive(array("$RtcButton", long_text, "OK"));         // no TID
    f.receive(array("Show", long_text, true), kTarget);       // no TID of this terminal
    ASSERT_EQ(f.display.problems.size(), 2u);
    for (const std::string& problem : f.display.problems) {
        EXPECT_LT(problem.size(), 300u) << problem.substr(0, 300);
        EXPECT_NE(problem.find("7777"), std::string::npos) << "the value's start is shown";
    }
}

TEST(TerminalProtocol, DestroyingAFrameMarksEveryWindowMadeOnItGoneHoweverLongTheChain)
{
    Fixture f;
    f.receive(array("$RtcFrameWindow", 1, "Demo"));
    f.receive(array("$RtcFrameWindow", 2, "Other"));
    // Dialog k is made on dialog k - 1, the first on the frame; a row of buttons in the last.
    constexpr int kChain = 20000;
    for (int k = 3; k < 3 + kChain; ++k)
        f.receive(array("$RtcDialog", k, k == 3 ? 1 : k - 1, "d"), kParent);
    const int last = 2 + kChain;
    for (int k = last + 1; k <= last + 100; ++k) {
        f.receive(array("$RtcButton", k, "b"));
        f.receive(array("Add", last, k, kNil, kNil, kNil), kTargetAndChild);
    }
    // Copied before Destroy, since the table drops what is gone. These references keep the objects
    // alive so that gone() can be asked of each.
    const std::vector<TerminalObjectRef> all = f.protocol.objects().objects();
    f.receive(array("Destroy", 1), kTarget);
    ASSERT_TRUE(f.display.problems.empty()) << f.display.problems.front();
    std::size_t gone = 0;
    for (const TerminalObjectRef& object : all)
        gone += object->gone();
    // Frame 1, its 20000 dialogs and the 100 buttons in the last make 20101. The buttons were
    // created without a parent and go because the dialog that holds them does.
    EXPECT_EQ(gone, 1u + kChain + 100);
    EXPECT_FALSE(f.protocol.objects().find(2)->gone());
    EXPECT_EQ(f.protocol.objects().size(), 1u) << "what is gone leaves the table";
}

TEST(TerminalProtocol, WhatIsDestroyedOrClosedLeavesTheTableAndItsTidThenRefersToNothing)
{
    Fixture f;
    open_frame(f);
    f.receive(array("$RtcFrameWindow", 9, "Second"));
    // Made and destroyed many times, as an application that opens dialogs over and over.
    for (int k = 100; k < 1100; ++k) {
        // Dialogs use TIDs 100 to 1099 and buttons 5100 to 6099, so none collide. Only the dialog
        // is destroyed; its button has to leave the table with it, or 1000 of them would remain.
        f.receive(array("$RtcDialog", k, 1, "Dialog"), kParent);
        f.receive(array("$RtcButton", k + 5000, "OK"));
        f.receive(array("Add", k, k + 5000, kNil, kNil, kNil), kTargetAndChild);
        f.receive(array("Destroy", k), kTarget);
    }
    EXPECT_EQ(f.protocol.objects().size(), 3u) << "the frames and the MDI client only";
    EXPECT_TRUE(f.display.problems.empty());

    f.receive(array("$RtcDialog", 20, 1, "Kept"), kParent);
    const TerminalObjectRef dialog = f.protocol.objects().find(20);
    f.receive(array("RegisterEvent", 20, "lclick"), kTarget);
    // The other way out: the window is closed at the terminal instead of by a Destroy from the
    // server. The reference was taken before, because find gives null for the TID afterwards.
    f.protocol.window_closed(dialog);
    EXPECT_EQ(f.protocol.objects().find(20), nullptr);
    EXPECT_TRUE(dialog->gone());
    EXPECT_EQ(dialog->text(), "Kept") << "whoever holds it still reads its texts";
    EXPECT_FALSE(f.protocol.report_event(dialog, "lclick")) << "a gone window is clicked no more";

    // A later reference to the TID is a bad id: refused, and an awaited one answered nil.
    f.out.take();
    f.receive(array("Execute", 20), kAwait | kTarget);
    ASSERT_EQ(f.display.problems.size(), 1u);
    EXPECT_NE(f.display.problems[0].find("no TID of this terminal"), std::string::npos) << f.display.problems[0];
    const auto out = f.out.take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].message, array("return", kNil));

    // The first frame goes with its MDI client; the second keeps the main loop running.
    const TerminalObjectRef client = f.protocol.objects().find(2);
    f.receive(array("Destroy", 1), kTarget);
    EXPECT_TRUE(client->gone());
    EXPECT_EQ(f.protocol.objects().size(), 1u);
    EXPECT_FALSE(f.display.main_ended);
    f.receive(array("Destroy", 9), kTarget);
    EXPECT_TRUE(f.display.main_ended);
}

// setup brings about the nesting that the refused add would close into a ring. Where it is empty,
// the objects built for every case are enough.
struct AddCase {
    const char* what;
    std::vector<Value> setup;  // frames after open_frame, each with the target and the child flagged
    Value add;
    const char* reason_part;
};

TEST(TerminalProtocol, AnAddThatWouldPutAContainerInsideItselfOrWhereNothingGoesIsRefused)
{
    // Objects: frame 1, its MDI client 2, layouts 3, 4 and 5 in the frame, an MDI child 6
    // with layout 7 in it, a dialog 8 made on layout 3, a dialog 9 on the frame.
    const AddCase cases[] = {
        {"a layout into itself", {}, array("Add", 3, 3, kNil, kNil, kNil), "holds it"},
        {"two layouts into each other", {array("Add", 3, 4, kNil, kNil, kNil)},
         array("Add", 4, 3, kNil, kNil, kNil), "holds it"},
        {"a layout into one inside it, two levels down",
         {array("Add", 3, 4, kNil, kNil, kNil), array("Add", 4, 5, kNil, kNil, kNil)},
         array("Add", 5, 3, kNil, kNil, kNil), "holds it"},
        {"the MDI client into a layout of one of its children", {}, array("Add", 7, 2, kNil, kNil, kNil),
         "holds it"},
        {"a layout into the dialog made on it", {}, array("Add", 8, 3, kNil, kNil, kNil), "holds it"},
        {"a layout into the MDI client", {}, array("Add", 2, 3, kNil, kNil, kNil), "takes children"},
        {"a dialog into a layout", {}, array("Add", 3, 9, kNil, kNil, kNil), "window"},
        {"the frame into a layout", {}, array("Add", 3, 1, kNil, kNil, kNil), "window"},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        open_frame(f);
        for (int k : {3, 4, 5})
            f.receive(array("$RtcVLayout", k));
        f.receive(array("$RtcMDIChildWindow", 6, 2, "Child"), kParent);
        f.receive(array("$RtcVLayout", 7));
        f.receive(array("Add", 6, 7, kNil, kNil, kNil), kTargetAndChild);
        f.receive(array("$RtcDialog", 8, 3, "On a layout"), kParent);
        f.receive(array("$RtcDialog", 9, 1, "On the frame"), kParent);
        for (const Value& frame : c.setup)
            f.receive(frame, kTargetAndChild);
        // Checked before the case's own add, so that a setup step refused by mistake is not taken
        // for the refusal under test.
        ASSERT_TRUE(f.display.problems.empty()) << f.display.problems.front();
        const std::size_t calls = f.display.calls.size();
        // The array counts from 0: name, container, child. So add[2] is the child's TID.
        const rt::Array& add = c.add.array();
        const TerminalObjectRef child = f.protocol.objects().find(add[2].number());
        // The MDI client sits in frame 1 already and must stay there; the other children were put
        // nowhere and must not gain a container from a refused add.
        const TerminalObjectRef container_before = child->container();
        f.out.take();

        // Awaited, unlike the adds of the setup, so that the refusal must also show as a nil
        // return.
        f.receive(c.add, kAwait | kTargetAndChild);
        ASSERT_EQ(f.display.problems.size(), 1u);
        EXPECT_NE(f.display.problems[0].find(c.reason_part), std::string::npos) << f.display.problems[0];
        EXPECT_EQ(f.display.calls.size(), calls) << "the display was not asked to add it";
        EXPECT_EQ(child->container(), container_before);
        const auto out = f.out.take();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].message, array("return", kNil));
    }
}

TEST(TerminalProtocol, AChildAddedToAnotherContainerLeavesTheFirst)
{
    Fixture f;
    open_frame(f);
    for (int k : {3, 4, 5})
        f.receive(array("$RtcVLayout", k));
    f.receive(array("Add", 3, 5, kNil, kNil, kNil), kTargetAndChild);
    // The same child again, now for 4. It must leave the children of 3 as well, or 5 would be
    // listed twice and the next Add would seem to close a ring.
    f.receive(array("Add", 4, 5, kNil, kNil, kNil), kTargetAndChild);
    // Allowed now that 5 is no longer above 3.
    f.receive(array("Add", 5, 3, kNil, kNil, kNil), kTargetAndChild);
    EXPECT_TRUE(f.display.problems.empty());
    const auto& objects = f.protocol.objects();
    EXPECT_TRUE(objects.find(3)->children().empty());
    ASSERT_EQ(objects.find(4)->children().size(), 1u);
    EXPECT_EQ(objects.find(5)->container(), objects.find(4));
    EXPECT_EQ(objects.find(3)->container(), objects.find(5));
}

TEST(TerminalProtocol, BadFramesAreSkippedAndTheStreamGoesOn)
{
    Fixture f;
    std::string bytes;
    rt::frame::append_le32(bytes, 2);  // a body too short for a flag word
    bytes += "xx";
    bytes += rt::frame::encode(0, array("$RtcFrameWindow", 1, "Demo"));
    std::string deep = "A           1";  // arrays nested deeper than the decoder allows
    for (int i = 0; i < 100; ++i)
        deep += "A           1";
    // The length written for this body counts the flag word and the nested arrays, so the reader
    // can tell where the bad frame ends and pick up the one after it.
    std::string body;
    rt::frame::append_le32(body, 0);
    body += deep;
    rt::frame::append_le32(bytes, static_cast<std::uint32_t>(body.size()));
    bytes += body;
    bytes += rt::frame::encode(kTarget, array("Show", 1, true));

    f.protocol.feed(bytes);
    f.protocol.process();
    // One problem for the short body and one for the deep nesting. The good frame after each is
    // carried out, hence "created 1" and "shown 1".
    EXPECT_EQ(f.display.problems.size(), 2u);
    EXPECT_EQ(f.display.calls, (std::vector<std::string>{"created 1", "shown 1"}));
    EXPECT_EQ(f.protocol.state(), TerminalProtocol::State::Running);
}

TEST(TerminalProtocol, AnUntrustedBodyLengthEndsTheSessionAsLost)
{
    Fixture f;
    std::string bytes;
    // Only the four length bytes are fed, and the session ends without waiting for the 2147483647
    // bytes they announce. Unlike a bad body, a bad length leaves no known place where the next
    // frame starts.
    rt::frame::append_le32(bytes, 0x7FFFFFFF);
    f.protocol.feed(bytes);
    f.protocol.process();
    EXPECT_EQ(f.protocol.state(), TerminalProtocol::State::Lost);
    EXPECT_NE(f.protocol.lost_reason().find("exceeds"), std::string::npos);
}

TEST(TerminalProtocol, FramesFedByteByByteAreCarriedOutAsWhenFedWhole)
{
    Fixture whole, pieces;
    open_frame(whole);
    std::string bytes;
    // The messages and flags are those of open_frame, in the same order; a change there has to be
    // made here as well, or the two fixtures no longer compare.
    for (const auto& [message, flags] : std::vector<std::pair<Value, std::uint32_t>>{
             {array("$RtcFrameWindow", 1, "Demo", kNil, kNil, kNil, kNil), 0},
             {array("RegisterEvent", 1, "close"), kTarget},
             {array("RegisterEvent", 1, "command"), kTarget},
             {array("$RtcMDIClientWindow", 2, 1), kParent},
             {array("Add", 1, 2, true, kNil, kNil), kTargetAndChild},
             {array("#RtcMain"), kAwait}}) {
        bytes += rt::frame::encode(flags, message);
    }
    // process runs after every byte, so it mostly meets an incomplete frame and must carry nothing
    // out until the rest has come.
    for (char c : bytes) {
        pieces.protocol.feed(std::string_view(&c, 1));
        pieces.protocol.process();
    }
    EXPECT_EQ(pieces.display.calls, whole.display.calls);
    EXPECT_EQ(pieces.protocol.waits().levels(), whole.protocol.waits().levels());
}

TEST(TerminalProtocol, AnEventOpensAWaitInWhichTheServersBoxIsAnsweredBeforeTheEventsReply)
{
    Fixture f;
    open_frame(f);
    f.receive(array("RegisterEvent", 1, "lclick"), kTarget);
    std::vector<Value> replies;
    ASSERT_TRUE(f.protocol.report_event(f.protocol.objects().find(1), "lclick", {},
                                        [&](const Value& v) { replies.push_back(v); }));
    EXPECT_FALSE(f.protocol.report_event(f.protocol.objects().find(2), "lclick"))
        << "the MDI client registered no click";
    auto out = f.out.take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].message, array("event:lclick", 1));
    EXPECT_EQ(out[0].flags, kTarget);

    // The event's wait is open, so this box is nested in it. The box is answered by a return from
    // the terminal, the event by a return from the server, and sending the first must not call the
    // event's callback.
    f.receive(array("MessageBox", 1, "You've pressed", "Message", 64), kAwait | kTarget);
    ASSERT_EQ(f.display.boxes.size(), 1u);
    f.display.boxes[0].send(Value(1));
    out = f.out.take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].message, array("return", 1));
    EXPECT_TRUE(replies.empty());
    f.receive(array("return", kNil));
    EXPECT_EQ(replies, std::vector<Value>{kNil});
    // The server's return closed the innermost wait, the event's; the main loop below it stays
    // open.
    EXPECT_EQ(f.protocol.waits().levels(), std::vector<std::string>{"command:#RtcMain"});
}

TEST(TerminalProtocol, AnEventTheServerDoesNotAnswerHoldsNoEventBehindIt)
{
    Fixture f;
    open_frame(f);
    f.receive(array("RegisterEvent", 1, "dblclick"), kTarget);
    f.receive(array("RegisterEvent", 1, "lclick"), kTarget);
    const TerminalObjectRef frame = f.protocol.objects().find(1);
    bool called = false;
    // The event goes out, but no wait is opened for it, as the levels below show. With one open,
    // the click would be held behind a return that never comes, and the 5 sent later would go to
    // the wrong callback.
    ASSERT_TRUE(f.protocol.report_event(frame, "dblclick", {}, [&](const Value&) { called = true; }));
    std::vector<Value> replies;
    ASSERT_TRUE(f.protocol.report_event(frame, "lclick", {}, [&](const Value& v) { replies.push_back(v); }));
    const auto out = f.out.take();
    ASSERT_EQ(out.size(), 2u) << "the click goes out at once";
    EXPECT_EQ(out[0].message, array("event:dblclick", 1));
    EXPECT_EQ(out[1].message, array("event:lclick", 1));
    EXPECT_EQ(f.protocol.waits().levels(), (std::vector<std::string>{"command:#RtcMain", "event:lclick"}));
    f.receive(array("return", 5));
    EXPECT_EQ(replies, std::vector<Value>{Value(5)}) << "the reply is the click's";
    EXPECT_FALSE(called);
    ASSERT_EQ(f.display.problems.size(), 1u) << "only the registration of \"dblclick\"";
    EXPECT_NE(f.display.problems[0].find("\"dblclick\""), std::string::npos);
}

TEST(TerminalProtocol, GetAndSetAreAnsweredFromTheEditsText)
{
    Fixture f;
    open_frame(f);
    f.receive(array("$RtcEdit", 3, "name", "Arvid", 30));
    f.receive(array("Get", 3), kAwait | kTarget);
    // The number is kept as the edit's text, so the second Get returns the string "42". Set's own
    // answer is nil.
    f.receive(array("Set", 3, 42), kAwait | kTarget);
    f.receive(array("Get", 3), kAwait | kTarget);
    const auto out = f.out.take();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].message, array("return", "Arvid"));
    EXPECT_EQ(out[1].message, array("return", kNil));
    EXPECT_EQ(out[2].message, array("return", "42"));
    EXPECT_EQ(f.display.calls.back(), "text 3 42");
}

TEST(TerminalProtocol, TheMainLoopEndsWhenTheFrameIsDestroyedOnceTheEventThatDestroyedItIsAnswered)
{
    Fixture f;
    open_frame(f);
    ASSERT_TRUE(f.protocol.report_event(f.protocol.objects().find(1), "command", {Value("exit")}));
    f.out.take();
    const TerminalObjectRef client = f.protocol.objects().find(2);
    // Two waits are open, the main loop's and inside it the command's. Answering "#RtcMain" now
    // would send its return while the server is still handling the event, so the end is held back
    // until the event's own return arrives.
    f.receive(array("Destroy", 1), kTarget);
    EXPECT_TRUE(f.out.take().empty()) << "the exit command's reply must come first";
    EXPECT_TRUE(client->gone()) << "the MDI client goes with its frame";
    f.receive(array("return", kNil));
    const auto out = f.out.take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].message, array("return", kNil));
    EXPECT_TRUE(f.display.main_ended);
    // The main loop's return is already out, so the close counts as a normal end. The same call
    // with the main loop still open gives Lost.
    f.protocol.connection_closed();
    EXPECT_EQ(f.protocol.state(), TerminalProtocol::State::Ended);
}

TEST(TerminalProtocol, ClosingTheFrameEndsTheMainLoop)
{
    Fixture f;
    open_frame(f);
    // No event is open here, so the main loop's return goes out at once, in contrast to a Destroy
    // that arrives inside an event.
    f.protocol.window_closed(f.protocol.objects().find(1));
    const auto out = f.out.take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].message, array("return", kNil));
    EXPECT_TRUE(f.protocol.main_loop_ended());
}

TEST(TerminalProtocol, AConnectionClosedBeforeTheMainLoopEndedIsLost)
{
    Fixture f;
    open_frame(f);
    f.protocol.connection_closed();
    EXPECT_EQ(f.protocol.state(), TerminalProtocol::State::Lost);
    // The frame did register "close"; it is the lost session that makes report_event refuse.
    EXPECT_FALSE(f.protocol.report_event(f.protocol.objects().find(1), "close"));
}

TEST(TerminalProtocol, AReturnThatAnswersNothingIsReportedAndSkipped)
{
    Fixture f;
    open_frame(f);
    // The one open wait is for "#RtcMain", which the terminal has to answer. A return from the
    // server can only answer an event, and none is open, so the main loop's wait must survive it.
    f.receive(array("return", 1));
    ASSERT_EQ(f.display.problems.size(), 1u);
    EXPECT_EQ(f.protocol.waits().levels(), std::vector<std::string>{"command:#RtcMain"});
}

TEST(TerminalProtocol, EventsOfOurOwnAreSentWithTheObjectFlaggedAndTracedBothWays)
{
    Fixture f;
    std::vector<std::string> trace;
    // Set before open_frame, whose six messages give trace[0] to trace[5]; the event reported
    // after it is trace[6], which makes seven.
    f.protocol.set_tracer([&](const std::string& line) { trace.push_back(line); });
    open_frame(f);
    f.protocol.report_event(f.protocol.objects().find(1), "command", {Value("about")});
    ASSERT_EQ(trace.size(), 7u);
    // Numbers whose element is flagged as a TID are printed with @, and the word after the arrow
    // tells awaited messages from the rest.
    EXPECT_EQ(trace[4], "<- post  [\"Add\", @1, @2, true, nil, nil]");
    EXPECT_EQ(trace[5], "<- await [\"#RtcMain\"]");
    EXPECT_EQ(trace[6], "-> post  [\"event:command\", @1, \"about\"]");
}

}  // namespace

namespace {

TEST(TerminalProtocol, EventsWaitForTheMainLoopSoThatItsCommandIsNotTakenAsNestedInThem)
{
    // A click reported before "#RtcMain" arrived: the server sent "#RtcMain" before it could
    // read the click, so the click is dispatched inside the main loop, not the other way.
    Fixture f;
    f.receive(array("$RtcFrameWindow", 1, "Demo"));
    f.receive(array("RegisterEvent", 1, "lclick"), kTarget);
    std::vector<Value> replies;
    ASSERT_TRUE(f.protocol.report_event(f.protocol.objects().find(1), "lclick", {},
                                        [&](const Value& v) { replies.push_back(v); }));
    // report_event returned true, yet nothing is sent: the click is accepted and held until the
    // main loop's command arrives.
    EXPECT_TRUE(f.out.take().empty());
    f.receive(array("#RtcMain"), kAwait);
    EXPECT_EQ(f.out.take().size(), 1u);
    EXPECT_EQ(f.protocol.waits().levels(), (std::vector<std::string>{"command:#RtcMain", "event:lclick"}));
    // With the waits in that order the box is answered as a command inside the click, and the
    // return after it reaches the click's callback instead of being reported as a problem.
    f.receive(array("MessageBox", 1, "You've pressed", "Message", 64), kAwait | kTarget);
    f.display.boxes.at(0).send(Value(1));
    f.receive(array("return", kNil));
    EXPECT_EQ(replies, std::vector<Value>{kNil});
    EXPECT_TRUE(f.display.problems.empty());
}

}  // namespace
