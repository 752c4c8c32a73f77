#pragma once
// A demo session against a scripted terminal: the test's thread runs the demo's frame setup
// and the terminal's main loop, as the entry does, while the script plays the terminal.

#include <gtest/gtest.h>

#include "demo/demo_app.h"
#include "rtserver/session/object_registry.h"
#include "rtserver/session/session_loop.h"
#include "support/capture.h"

namespace demo_test {

using rt::Value;
using test::expected;
using test::TerminalFrame;
using test::object_bit;
using test::ScriptedTerminal;

inline const Value nil;
inline constexpr std::uint32_t kAwait = 1;
inline constexpr std::uint32_t kTarget = object_bit(2);                   // element 2 an object
inline constexpr std::uint32_t kTargetAndChild = object_bit(2) | object_bit(3);  // Add
inline constexpr std::uint32_t kParent = object_bit(3);                   // creation with a parent

struct DemoSession : ::testing::Test {
    void SetUp() override
    {
        terminal.connect_server();
    }

    // Runs the frame setup and the main loop; the script starts after "#RtcMain" and must
    // answer it to end the session. Returns the frames sent before "#RtcMain".
    std::vector<TerminalFrame> run(std::function<void(ScriptedTerminal&)> script,
                           rt::EventCallback callback = demo::FRAME_PROC)
    {
        std::vector<TerminalFrame> setup;
        terminal.run([&setup, script = std::move(script)](ScriptedTerminal& t) {
            const TerminalFrame main = t.receive_until("#RtcMain", &setup);
            EXPECT_EQ(main.flags, kAwait);
            script(t);
        });
        demo::setup_frame(std::move(callback));
        rt::RMAIN();
        terminal.finish();
        return setup;
    }

    ScriptedTerminal terminal;
};

// Expects the next frame to be an awaited message box of the frame (TID 1) with these texts
// and style, and answers it.
inline void answer_box(ScriptedTerminal& t, const Value& text, const Value& caption,
                       const Value& style, const Value& answer)
{
    const TerminalFrame box = t.receive();
    EXPECT_EQ(box, expected(kAwait | kTarget, rt::array("MessageBox", 1, text, caption, style)));
    t.reply(answer);
}

inline void expect_reply(ScriptedTerminal& t, const Value& value)
{
    EXPECT_EQ(t.receive(), expected(0, rt::array("return", value)));
}

}  // namespace demo_test
