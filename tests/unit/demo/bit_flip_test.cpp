// Every single-bit flip of a frame that a demo session receives: the click nested in the
// widgets dialog's run, and the replies to a click's box, to the dialog's run and to the
// close question. Each flipped frame goes to a fresh in-process session of the demo. A flip
// in the body leaves the frame's length as it was: the frame is read whole, and whatever it
// became (another event, another TID, a dropped message, another answer) the session must
// still answer the next event. A flip in the length field leaves the reader waiting for
// more bytes or ending the stream: the session must end (SessionLost) once the terminal
// goes. No crash, no hang (the terminal's receive has a watchdog).

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/demo_app.h"
#include "rtserver/session/messaging.h"
#include "rtserver/session/session_loop.h"
#include "support/capture.h"
#include "support/time_limits.h"
#include "rtserver/transport/frame.h"

namespace {

using rt::Value;
using test::ScriptedTerminal;
using test::TerminalFailure;
using test::TerminalFrame;

constexpr std::uint32_t kTarget = test::object_bit(2);
constexpr int kNo = 7;

enum class Context { NestedClick, ClickBoxReply, DialogReply, CloseReply };

struct Case {
    const char* what;
    Context context;
    std::string frame;
};

// Brings the session to the point where `frame` is due.
void reach(ScriptedTerminal& t, Context context)
{
    switch (context) {
    case Context::NestedClick:
    case Context::DialogReply:
        t.event("command", 1, Value("widgets"), true);
        t.receive_until("Execute");
        return;
    case Context::ClickBoxReply:
        t.event("lclick", 1);
        t.receive_until("MessageBox");
        return;
    case Context::CloseReply:
        t.event("close", 1);
        t.receive_until("MessageBox");
        return;
    }
}

// Sends `flipped` and a close event after it, and answers every awaited box until the
// close's own question has been answered No and its reply has come back.
// NOTE: both in one send: a second small send while the first is not yet acknowledged
// would wait for the delayed acknowledgement (tens of milliseconds a flip).
void send_and_probe(ScriptedTerminal& t, const std::string& flipped)
{
    t.send_bytes(flipped + rt::frame::encode(kTarget, rt::array("event:close", 1)));
    bool question_answered = false;
    for (;;) {
        const TerminalFrame frame = t.receive();
        if (frame.name() == "MessageBox" && frame.await()) {
            const bool question = !question_answered && frame.message.at(3) == Value("Do you want to exit?");
            t.reply(question ? kNo : 1);
            question_answered = question_answered || question;
        } else if (question_answered && frame.message == rt::array("return", false)) {
            return;
        }
    }
}

struct Outcome {
    bool answered_the_probe = false;
    bool session_lost = false;
};

Outcome run_flipped(const Case& c, const std::string& flipped, bool in_length)
{
    Outcome outcome;
    ScriptedTerminal terminal;
    terminal.connect_server();
    terminal.run([&](ScriptedTerminal& t) {
        t.receive_until("#RtcMain");
        reach(t, c.context);
        if (in_length) {
            t.send_bytes(flipped);
            return;
        }
        send_and_probe(t, flipped);
        outcome.answered_the_probe = true;
    });
    demo::setup_frame(demo::FRAME_PROC);
    try {
        rt::RMAIN();
    } catch (const rt::SessionLost&) {
        outcome.session_lost = true;
    }
    terminal.finish();
    return outcome;
}

// Every bit of the frame; under software emulation, where a session takes the better part
// of a second, one bit of every byte, a different one in neighbouring bytes.
std::vector<std::size_t> bits_to_flip(std::size_t frame_size)
{
    std::vector<std::size_t> bits;
    for (std::size_t byte = 0; byte < frame_size; ++byte) {
        for (std::size_t bit = 0; bit < 8; ++bit) {
            if (!test::emulated() || bit == byte % 8)
                bits.push_back(8 * byte + bit);
        }
    }
    return bits;
}

TEST(BitFlips, EveryFlipOfAReceivedFrameIsHandledAndTheSessionGoesOnOrEnds)
{
    const std::vector<Case> cases = {
        {"the click nested in the dialog's run", Context::NestedClick,
         rt::frame::encode(kTarget, rt::array("event:lclick", 1))},
        {"the reply to a click's box", Context::ClickBoxReply,
         rt::frame::encode(0, rt::array("return", 1))},
        {"the reply to the dialog's run", Context::DialogReply,
         rt::frame::encode(0, rt::array("return", 1))},
        {"the reply to the close question", Context::CloseReply,
         rt::frame::encode(0, rt::array("return", 6))},
    };
    int flips = 0;
    for (const Case& c : cases) {
        for (const std::size_t bit : bits_to_flip(c.frame.size())) {
            std::string flipped = c.frame;
            flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
            const bool in_length = bit / 8 < rt::frame::kLengthFieldSize;
            ::testing::internal::CaptureStderr();  // notes and connection-failure boxes
            const Outcome outcome = run_flipped(c, flipped, in_length);
            ::testing::internal::GetCapturedStderr();
            ++flips;
            if (in_length) {
                EXPECT_TRUE(outcome.session_lost) << c.what << ", bit " << bit;
            } else {
                EXPECT_TRUE(outcome.answered_the_probe) << c.what << ", bit " << bit;
                EXPECT_TRUE(outcome.session_lost) << c.what << ", bit " << bit;
            }
            if (::testing::Test::HasFailure())
                return;
        }
    }
    std::printf("bit flips: %d sessions\n", flips);
}

}  // namespace
