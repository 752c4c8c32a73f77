// The awaited operations (MessageBox, Execute, Get, Set): sent with the await bit, they
// return only when their reply has come, and events that arrive first are dispatched.

#include <gtest/gtest.h>

#include "rtserver/objects/rtsobjec.h"
#include "rtserver/session/object_registry.h"
#include "support/capture.h"

namespace {

using rt::make;
using rt::Value;
using test::TerminalFrame;
using test::object_bit;
using test::ScriptedTerminal;

// Checks that an awaited call blocks until its reply, and what it makes of that reply. The script
// given to terminal.run plays the terminal alongside the test body, so its receives and replies
// must match the order of the calls made there. Creation commands are sent without waiting, and
// receive_until skips past them to the first awaited frame.
const Value nil;
// Combined with object_bit(n), which marks the nth element of the message, counted from 1, as an
// object; object_bit(2) covers the TID after the command name.
constexpr std::uint32_t kAwaitBit = 1;

struct Awaited : ::testing::Test {
    void SetUp() override
    {
        terminal.connect_server();
    }
    ScriptedTerminal terminal;
};

TEST_F(Awaited, MessageBoxReturnsExactlyTheReplysValue)
{
    auto frame = make<rt::RFrameWindow>();
    const Value replies[] = {6, "text", nil, rt::array(1, 2)};
    terminal.run([&replies](ScriptedTerminal& t) {
        t.receive_until("$RtcFrameWindow");
        // Both loops walk the same array, so the nth reply meets the nth call.
        for (const Value& reply : replies) {
            const TerminalFrame box = t.receive();
            EXPECT_EQ(box.flags, kAwaitBit | object_bit(2));
            EXPECT_EQ(box.message, rt::array("MessageBox", 1, "Do you want to exit?", "Question", 36));
            t.reply(reply);
        }
    });
    frame->Create("T");
    for (const Value& reply : replies)
        EXPECT_EQ(frame->MessageBox("Do you want to exit?", "Question", rt::kMbYesNoQuestion), reply);
    terminal.finish();
}

TEST_F(Awaited, ExecuteReturnsTheDialogWhateverTheReply)
{
    auto frame = make<rt::RFrameWindow>();
    terminal.run([](ScriptedTerminal& t) {
        t.receive_until("$RtcDialog");
        const TerminalFrame execute = t.receive();
        EXPECT_EQ(execute.flags, kAwaitBit | object_bit(2));
        EXPECT_EQ(execute.message, rt::array("Execute", 2));
        // Execute drops this value: a string here and nil below both lead to the same returned
        // dialog.
        t.reply("cancelled");
        t.receive_until("Execute");
        t.reply(nil);
    });
    frame->Create("T");
    auto dialog = frame->Dialog("d");
    EXPECT_EQ(dialog->Execute(), dialog);
    EXPECT_EQ(dialog->Execute(), dialog);
    terminal.finish();
}

TEST_F(Awaited, GetReturnsTheReplyAndSetReturnsTheEdit)
{
    auto edit = make<rt::REdit>();
    terminal.run([](ScriptedTerminal& t) {
        t.receive_until("$RtcEdit");
        const TerminalFrame get = t.receive();
        EXPECT_EQ(get.flags, kAwaitBit | object_bit(2));
        EXPECT_EQ(get.message, rt::array("Get", 1));
        t.reply("Arvid");
        t.receive_until("Get");
        // A nil reply must come back as nil, not as the text from the first Get.
        t.reply(nil);
        const TerminalFrame set = t.receive();
        EXPECT_EQ(set.flags, kAwaitBit | object_bit(2));
        EXPECT_EQ(set.message, rt::array("Set", 1, "Tammel"));
        t.reply("ignored");
    });
    edit->Create("name", "Hello", 20);
    EXPECT_EQ(edit->Get(), Value("Arvid"));
    EXPECT_EQ(edit->Get(), nil);
    EXPECT_EQ(edit->Set("Tammel"), edit);
    terminal.finish();
}

TEST_F(Awaited, EventsArrivingDuringAWaitAreAnsweredBeforeItReturns)
{
    std::vector<std::string> order;
    auto edit = make<rt::REdit>();
    auto button = make<rt::RButton>();
    terminal.run([](ScriptedTerminal& t) {
        t.receive_until("$RtcButton");
        t.receive_until("Set");
        // The Set is still unanswered here, so the click has to be dispatched from inside its
        // wait; the button's answer is received before the Set gets its reply.
        t.event("lclick", 2);
        EXPECT_EQ(t.receive().message, rt::array("return", "clicked"));
        t.reply(nil);  // now the Set
    });
    edit->Create("name", "", 10);
    button->Create("OK");
    button->on_event([&](rt::RButton& b, const std::string& event) -> Value {
        order.push_back(event + " " + rt::debug_text(b.nTID));
        return "clicked";
    });
    // The button's callback runs within this call, which puts its entry ahead of the one pushed
    // next.
    edit->Set("x");
    order.push_back("Set returned");
    terminal.finish();
    EXPECT_EQ(order, (std::vector<std::string>{"lclick 2", "Set returned"}));
}

}  // namespace
