/*
 * Drives a WaitStack with plain function calls in place of a connection, and compares what it
 * sends with sequences worked out by hand. A command from the server opens a level that a Reply
 * later answers, and an event of ours that expects a reply opens a level that take_return closes.
 * Just the topmost level can be settled on the wire, so answers given early are held and events
 * reported at the wrong moment are queued. The callbacks of Sent record what goes out and which
 * commands were answered.
 */
#include "rtserver/client/wait_stack.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using rt::Array;
using rt::Value;
using rt::client::Reply;
using rt::client::WaitStack;

// The callbacks hold this pointer, so a Sent has to stay where it was built: a copy would share
// the stack and its messages would still land in the first object's lists. The lists are declared
// before the stack and so exist before it.
struct Sent {
    std::vector<Value> messages;
    std::vector<std::string> answered;
    std::shared_ptr<WaitStack> stack = std::make_shared<WaitStack>(
        [this](const Array& m) { messages.push_back(Value(m)); },
        [this](const std::string& command) { answered.push_back(command); });
};

Value ret(const Value& v)
{
    return rt::array("return", v);
}

TEST(WaitStack, AnswersAreSentInnermostFirstWhateverOrderTheUserGivesThem)
{
    Sent s;
    Reply outer = s.stack->open_command("Execute");
    Reply inner = s.stack->open_command("MessageBox");
    outer.send(Value("closed"));
    EXPECT_TRUE(s.messages.empty()) << "an outer answer must wait for the inner one";
    // True although nothing was sent yet: answered() tells that the answer was given, not that it
    // went out.
    EXPECT_TRUE(outer.answered());
    inner.send(Value(6));
    ASSERT_EQ(s.messages.size(), 2u);
    EXPECT_EQ(s.messages[0], ret(6));
    EXPECT_EQ(s.messages[1], ret("closed"));
    EXPECT_EQ(s.answered, (std::vector<std::string>{"MessageBox", "Execute"}));
}

TEST(WaitStack, AnAnswerWaitsWhileOneOfOurEventsIsOpenAboveIt)
{
    Sent s;
    Reply run = s.stack->open_command("Execute");
    s.stack->report_event(Array{Value("event:lclick"), Value(1)});
    ASSERT_EQ(s.messages.size(), 1u);
    run.send(Value());
    EXPECT_EQ(s.messages.size(), 1u) << "the server would take it as the answer of a deeper wait";
    // Closing the click's level also releases the answer held beneath it, within the same call, so
    // the count goes from 1 to 2.
    ASSERT_TRUE(s.stack->take_return(Value()));
    ASSERT_EQ(s.messages.size(), 2u);
    EXPECT_EQ(s.messages[1], ret(Value()));
    EXPECT_TRUE(s.stack->levels().empty());
}

TEST(WaitStack, EventsWaitInTheOutboxWhileOurEventIsOnTopAndGoWhenTheServerWaitsForUs)
{
    Sent s;
    std::vector<Value> replies;
    s.stack->report_event(Array{Value("event:command"), Value(1), Value("widgets")},
                          [&](const Value& v) { replies.push_back(v); });
    s.stack->report_event(Array{Value("event:lclick"), Value(1)}, [&](const Value& v) { replies.push_back(v); });
    EXPECT_EQ(s.messages.size(), 1u);
    EXPECT_EQ(s.stack->queued_events(), 1u);

    // The server runs a dialog from inside the first event: the queued click goes now.
    Reply run = s.stack->open_command("Execute");
    EXPECT_EQ(s.messages.size(), 2u);
    // Levels are listed outermost first.
    EXPECT_EQ(s.stack->levels(), (std::vector<std::string>{"event:command", "command:Execute", "event:lclick"}));

    ASSERT_TRUE(s.stack->take_return(Value(1)));   // the click's reply
    run.send(Value());
    // Execute's answer has removed the middle level, so event:command is on top again and takes
    // this return.
    ASSERT_TRUE(s.stack->take_return(Value(2)));   // the command's reply
    EXPECT_EQ(replies, (std::vector<Value>{Value(1), Value(2)}));
    EXPECT_EQ(s.messages.back(), ret(Value()));
}

TEST(WaitStack, AnEventTheServerDoesNotAnswerGoesInItsTurnAndOpensNoWait)
{
    Sent s;
    s.stack->report_event(Array{Value("event:lclick"), Value(1)});
    s.stack->report_event(Array{Value("event:dblclick"), Value(1)});
    s.stack->report_event(Array{Value("event:command"), Value(1), Value("about")});
    EXPECT_EQ(s.messages.size(), 1u) << "both wait behind the click, in the order reported";

    // One return sends both queued events: the double click opens no level, so the command behind
    // it can follow at once.
    ASSERT_TRUE(s.stack->take_return(Value()));
    ASSERT_EQ(s.messages.size(), 3u);
    EXPECT_EQ(s.messages[1], rt::array("event:dblclick", 1));
    EXPECT_EQ(s.messages[2], rt::array("event:command", 1, "about"));
    EXPECT_EQ(s.stack->levels(), std::vector<std::string>{"event:command"});
    ASSERT_TRUE(s.stack->take_return(Value(7))) << "the reply is the command's";
    EXPECT_TRUE(s.stack->levels().empty());
}

TEST(WaitStack, AReturnThatAnswersNoEventOfOursIsRefused)
{
    Sent s;
    EXPECT_FALSE(s.stack->take_return(Value()));
    Reply box = s.stack->open_command("MessageBox");
    EXPECT_FALSE(s.stack->take_return(Value())) << "the server waits for us, it cannot answer";
    // The refused return left the open command in place.
    EXPECT_EQ(s.stack->commands_waiting(), 1u);
}

TEST(WaitStack, AReplyAnsweredTwiceOrAfterTheStackIsGoneSendsNothingMore)
{
    Sent s;
    Reply box = s.stack->open_command("MessageBox");
    box.send(Value(1));
    box.send(Value(2));
    EXPECT_EQ(s.messages.size(), 1u);

    // Declared outside the block so that it outlives its stack. Were the Reply to keep the stack
    // alive, send would call back into the destroyed Sent.
    Reply orphan;
    {
        Sent gone;
        orphan = gone.stack->open_command("MessageBox");
    }
    orphan.send(Value(1));  // must not crash
    EXPECT_TRUE(orphan.answered());
}

TEST(WaitStack, AReplyHandlerMayReportTheNextEventAtOnce)
{
    Sent s;
    s.stack->report_event(Array{Value("event:close"), Value(1)}, [&](const Value&) {
        s.stack->report_event(Array{Value("event:lclick"), Value(1)});
    });
    // The handler runs inside this call, and when it returns the close's level is gone and the
    // click is already sent.
    ASSERT_TRUE(s.stack->take_return(Value(false)));
    ASSERT_EQ(s.messages.size(), 2u);
    EXPECT_EQ(s.stack->levels(), (std::vector<std::string>{"event:lclick"}));
}

}  // namespace

// A hostile server opens boxes without end and the window they wait on goes: the terminal
// answers them outermost first. Each answer finds its level at once; with a walk of the
// stack per answer this test ran for more than five minutes.
TEST(WaitStack, ManyWaitsAnsweredOutermostFirstEachFindTheirLevelAtOnce)
{
    constexpr int kWaits = 400000;
    Sent s;
    std::vector<Reply> replies;
    replies.reserve(kWaits);
    for (int i = 0; i < kWaits; ++i)
        replies.push_back(s.stack->open_command("MessageBox"));
    // Nothing can go out until the last, innermost box is answered; that one send then releases
    // the whole pile, from 399999 down to 0.
    for (int i = 0; i < kWaits; ++i) {
        EXPECT_FALSE(replies[i].answered());
        replies[i].send(Value(i));
    }
    ASSERT_EQ(s.messages.size(), static_cast<std::size_t>(kWaits));
    EXPECT_EQ(s.messages.front(), ret(kWaits - 1)) << "innermost first";
    EXPECT_EQ(s.messages.back(), ret(0));
    EXPECT_TRUE(s.stack->levels().empty());
}
