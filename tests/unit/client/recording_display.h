/*
 * Lets a test play the server against a TerminalProtocol without a socket or a window.
 * Fixture::receive encodes a message as a frame, feeds it to the protocol and processes it. What
 * the protocol asks of its display is recorded as text, and the bytes it sends go to the Outbox,
 * where take decodes them. Replies to boxes and dialog runs are kept unsent, so a test decides
 * when the user answers.
 */
#pragma once
// A display that records what the protocol asked of it, for tests of the client library.

#include <string>
#include <vector>

#include "rtserver/client/display.h"
#include "rtserver/client/terminal_protocol.h"
#include "rtserver/transport/frame.h"
#include "rtserver/transport/frame_reader.h"

namespace client_test {

using namespace rt::client;

struct RecordingDisplay : Display {
    std::vector<std::string> calls;  // "created 3", "added 1 2", "shown 1", ...
    std::vector<std::string> problems;
    std::vector<Reply> boxes;
    std::vector<Reply> runs;
    bool main_ended = false;

    static std::string tid(const TerminalObjectRef& o) { return std::to_string(static_cast<int>(o->tid())); }

    void created(const TerminalObjectRef& o) override { calls.push_back("created " + tid(o)); }
    void added(const TerminalObjectRef& c, const AddedChild& a) override
    {
        calls.push_back("added " + tid(c) + " " + tid(a.child));
    }
    void shown(const TerminalObjectRef& o, bool v) override { calls.push_back((v ? "shown " : "hidden ") + tid(o)); }
    void destroyed(const TerminalObjectRef& o) override { calls.push_back("destroyed " + tid(o)); }
    void menu_set(const TerminalObjectRef& o) override { calls.push_back("menu " + tid(o)); }
    void edit_text_set(const TerminalObjectRef& o) override { calls.push_back("text " + tid(o) + " " + o->edit_text()); }
    void message_box(const MessageBoxRequest& box, Reply reply) override
    {
        calls.push_back("box " + box.text);
        boxes.push_back(reply);
    }
    void execute(const TerminalObjectRef& o, Reply reply) override
    {
        calls.push_back("execute " + tid(o));
        runs.push_back(reply);
    }
    void main_loop_ended() override { main_ended = true; }
    void problem(const std::string& text) override { problems.push_back(text); }
};

// The frames a protocol wrote, decoded again.
struct Outbox {
    rt::frame::FrameReader reader;
    // Each call gives only the frames that came since the one before, so a test can discard
    // earlier output by calling it. Any result of next that is not a Frame ends the loop.
    std::vector<rt::frame::FrameReader::Frame> take()
    {
        std::vector<rt::frame::FrameReader::Frame> frames;
        for (;;) {
            auto result = reader.next();
            auto* frame = std::get_if<rt::frame::FrameReader::Frame>(&result);
            if (!frame)
                return frames;
            frames.push_back(*frame);
        }
    }
};

// A protocol wired to a recording display and an outbox.
struct Fixture {
    RecordingDisplay display;
    Outbox out;
    // Declared last because it is handed the display and a callback that writes to out: members
    // are built in this order and destroyed in reverse, so both outlive it.
    TerminalProtocol protocol{display, [this](std::string_view bytes) { out.reader.feed(bytes); }};

    void receive(const rt::Value& message, std::uint32_t flags = 0)
    {
        protocol.feed(rt::frame::encode(flags, message));
        protocol.process();
    }
};

// Bit 0 marks an awaited message. Bit n marks element n, counted from 1 with the name first, as a
// TID: in Add, container and child are elements 2 and 3, which gives 4 | 8 = 12.
inline constexpr std::uint32_t kAwait = 1;
inline constexpr std::uint32_t kTarget = 1u << 2;
inline constexpr std::uint32_t kTargetAndChild = kTarget | 1u << 3;
inline constexpr std::uint32_t kParent = 1u << 3;

}  // namespace client_test
