// What a session's tree holds, counted as it changes, and the bounds on it: at a bound
// nothing is said, one past it the session must end, with a reason for the page.

#include <gtest/gtest.h>

#include "mirror_display.h"
#include "rtserver/client/terminal_protocol.h"
#include "rtserver/transport/frame.h"
#include "rtserver/wire.h"
#include "server_frame.h"

namespace {

using namespace web;
using rt::Array;
using rt::Value;

// The numbers in objects are the places in the message, counted from 1 with the command's name as
// the first, whose value refers to an object: in {"Add", 1, 2} with {2, 3} both the 1 and the 2
// do. await marks a message whose sender waits for an answer.
std::string frame(Array message, std::initializer_list<unsigned> objects = {}, bool await = false)
{
    return web::testing::server_frame(std::move(message), objects, await);
}

// A mirror and the protocol that feeds it, with what they would send to the page and the server
// thrown away. The mirror is declared before the protocol because the protocol is constructed on
// it.
struct Session {
    explicit Session(const GatewaySettings& settings = {})
        : mirror([](Json) {}, settings), protocol(mirror, [](std::string_view) {})
    {
        // The link back can be made only now, when both exist.
        mirror.attach(&protocol);
    }
    // Several frames may come in one string. The state is checked each time, since counts mean
    // nothing after a frame the protocol did not accept. A failed assertion leaves only this
    // helper; the test itself goes on.
    void server(const std::string& bytes)
    {
        protocol.feed(bytes);
        protocol.process();
        ASSERT_EQ(protocol.state(), rt::client::TerminalProtocol::State::Running);
    }
    // Gives the reason of a refusal, or an empty string when the message was carried out. A text
    // that does not parse as a command makes std::get throw.
    std::string page(const std::string& text)
    {
        const auto refusal = mirror.apply(std::get<PageCommand>(parse_page_message(text)));
        return refusal ? refusal->reason : std::string();
    }

    MirrorDisplay mirror;
    rt::client::TerminalProtocol protocol;
};

GatewaySettings bounds(std::size_t objects, std::size_t bytes)
{
    GatewaySettings settings;
    settings.max_session_objects = objects;
    settings.max_session_bytes = bytes;
    return settings;
}

// A frame "F" (1 byte: its other arguments are nil) with an edit layout 2 in it (nothing),
// holding the edit 3 ("e", "" and 5: 2 bytes, its text none) under the row label "N:"
// (2 bytes), and the main loop running: 3 objects, 5 bytes.
std::string base_tree()
{
    // Takes the object numbers 1 to 3, so the tests number their own objects from 4.
    return frame({"$RtcFrameWindow", 1, "F", Value(), Value(), Value(), Value()}) +
           frame({"$RtcEditLayout", 2}) + frame({"Add", 1, 2}, {2, 3}) +
           frame({"$RtcEdit", 3, "e", "", 5}) + frame({"Add", 2, 3, "N:"}, {2, 3}) +
           frame({"#RtcMain"}, {}, true);
}
// Both constants follow base_tree by hand and must change with it.
constexpr std::size_t kBaseObjects = 3;
constexpr std::size_t kBaseBytes = 5;

TEST(MirrorBounds, EveryTextTheServerGivesIsCountedOnceAndWhatItReplacesLeavesTheCount)
{
    // Each row gives the growth over the base tree. The array caption counts "ab" as 2 and nil,
    // the empty array and 7 as 1 each, so 5. Of the two menus only the second stays: 1 for its
    // entry, 2 for "&F", 1 for the empty list. The new row label takes 5 bytes where "N:" took 2,
    // so 3 are added.
    const struct {
        const char* what;
        std::string frames;
        std::size_t bytes;  // added to the base tree's
    } cases[] = {
        {"a label's caption", frame({"$RtcLabel", 4, std::string(1000, 'c')}) + frame({"Add", 2, 4}, {2, 3}), 1000},
        {"numbers, logicals and objects a byte, nil none",
         frame({"$RtcDialog", 4, 1, "D"}, {3}), 2},
        {"an array's elements, at least a byte each",
         frame({"$RtcLabel", 4, Value(Array{"ab", Value(), Value(Array{}), 7})}) + frame({"Add", 2, 4}, {2, 3}),
         2 + 1 + 1 + 1},
        {"a menu, set twice: the second counts",
         frame({"SetMenu", 1, Value(Array{Value(Array{"&File", Value(Array{Value(Array{"About", "about"})})})})}, {2}) +
             frame({"SetMenu", 1, Value(Array{Value(Array{"&F", Value(Array{})})})}, {2}),
         1 + 2 + 1},
        {"an edit's text set by the server", frame({"Set", 3, std::string(500, 't')}, {2}), 500},
        {"an event name, registered twice", frame({"RegisterEvent", 1, "lclick"}, {2}) +
                                                 frame({"RegisterEvent", 1, "lclick"}, {2}),
         6},
        {"a second Add of a child: its row label now", frame({"Add", 2, 3, "Name:"}, {2, 3}), 3},
        {"a box's text and caption", frame({"MessageBox", 1, "Sure?", "Q", 0}, {2}), 6},
    };
    for (const auto& c : cases) {
        Session s;
        s.server(base_tree());
        // Checked before the row's frames, so that a difference afterwards belongs to them alone.
        ASSERT_EQ(s.mirror.held_bytes(), kBaseBytes);
        ASSERT_EQ(s.mirror.held_objects(), kBaseObjects);
        s.server(c.frames);
        EXPECT_EQ(s.mirror.held_bytes(), kBaseBytes + c.bytes) << c.what;
        // Everything goes with the frame: nothing is left counted.
        s.server(frame({"Destroy", 1}, {2}));
        EXPECT_EQ(s.mirror.held_bytes(), 0u) << c.what;
        EXPECT_EQ(s.mirror.held_objects(), 0u) << c.what;
    }
}

TEST(MirrorBounds, AtTheBoundOfObjectsNothingIsSaidAndOnePastItTheSessionMustEnd)
{
    // Room for 5 objects; the 1000 bytes are far off, so only the objects can pass a bound.
    Session s(bounds(kBaseObjects + 2, 1000));
    s.server(base_tree() + frame({"$RtcLabel", 4, "L"}));
    EXPECT_EQ(s.mirror.bound_passed(), std::nullopt);
    // A box waiting counts as one more.
    s.server(frame({"MessageBox", 1, "", "", 0}, {2}));
    EXPECT_EQ(s.mirror.held_objects(), kBaseObjects + 2);
    EXPECT_EQ(s.mirror.bound_passed(), std::nullopt) << "at the bound";
    // The sixth: three of the base tree, label 4, the box and this label.
    s.server(frame({"$RtcLabel", 5, "L"}));
    EXPECT_EQ(s.mirror.bound_passed(),
              "the application's windows hold more than 5 objects and boxes, the gateway's bound");
    // What is destroyed is no longer held.
    s.server(frame({"Destroy", 5}, {2}));
    // Back to 5. The answer follows what is held at the moment and does not stick once a bound was
    // passed.
    EXPECT_EQ(s.mirror.bound_passed(), std::nullopt);
}

TEST(MirrorBounds, AtTheBoundOfBytesNothingIsSaidAndOnePastItTheSessionMustEnd)
{
    // Leaves room for 100 bytes over the base tree, 105 in all.
    constexpr std::size_t kBound = kBaseBytes + 100;
    Session s(bounds(1000, kBound));
    // The edit had no text, so this makes 5 + 99 = 104, one below the bound.
    s.server(base_tree() + frame({"Set", 3, std::string(99, 't')}, {2}));
    EXPECT_EQ(s.mirror.bound_passed(), std::nullopt);
    // The page's typing is held as well: one byte more, to the bound.
    EXPECT_EQ(s.page(R"({"kind":"text","tid":3,"text":")" + std::string(100, 'u') + "\"}"), "");
    // The typed text replaces the server's: 104 - 99 + 100 = 105.
    EXPECT_EQ(s.mirror.held_bytes(), kBound);
    EXPECT_EQ(s.mirror.bound_passed(), std::nullopt) << "at the bound";
    // One byte of caption makes 106.
    s.server(frame({"$RtcLabel", 4, "L"}));
    EXPECT_EQ(s.mirror.bound_passed(),
              "the application's windows hold more than 105 bytes of text, the gateway's bound");
}

TEST(MirrorBounds, AtTheBoundOfWaitsNothingIsSaidAndOnePastItTheSessionMustEnd)
{
    GatewaySettings settings;
    settings.max_session_waits = 3;
    Session s(settings);
    // The run of the dialog is the first wait; the two boxes after it make three.
    s.server(base_tree() + frame({"$RtcDialog", 4, 1, "D"}, {3}) + frame({"Execute", 4}, {2}, true));
    for (int i = 0; i < 2; ++i)
        s.server(frame({"MessageBox", 4, "text", "", 0}, {2}, true));
    EXPECT_EQ(s.mirror.waits(), 3u);
    EXPECT_EQ(s.mirror.bound_passed(), std::nullopt) << "at the bound";
    // The fourth wait. It stands on the frame, not on the dialog: the bound is for the session,
    // not for each window.
    s.server(frame({"MessageBox", 1, "text", "", 0}, {2}, true));
    EXPECT_EQ(s.mirror.bound_passed(),
              "the application has more than 3 boxes and dialog runs waiting at once, the gateway's bound");
}

TEST(MirrorBounds, ABoxAnsweredOrClosedWithItsWindowIsNoLongerHeld)
{
    Session s;
    // Adds 2 bytes for the dialog, 7 for its box ("text" and "cap") and 12 for the box on the
    // frame.
    s.server(base_tree() + frame({"$RtcDialog", 4, 1, "D"}, {3}) +
             frame({"MessageBox", 4, "text", "cap", rt::kMbYesNoQuestion}, {2}, true) +
             frame({"MessageBox", 1, "on the frame", "", 0}, {2}, true));
    const std::size_t with_boxes = s.mirror.held_bytes();
    // The dialog and the two boxes.
    EXPECT_EQ(s.mirror.held_objects(), kBaseObjects + 3);
    // Boxes are numbered as they come, from 1, so box 2 is the one on the frame.
    EXPECT_EQ(s.page(R"({"kind":"answer","box":2,"button":1})"), "");
    // The 12 bytes are "on the frame"; its caption was empty.
    EXPECT_EQ(s.mirror.held_bytes(), with_boxes - 12);
    // The server registered no "close" event for this dialog, so the close box takes it away at
    // once, and box 1 with it.
    EXPECT_EQ(s.page(R"({"kind":"close","tid":4})"), "") << "the dialog goes with its box";
    EXPECT_EQ(s.mirror.held_objects(), kBaseObjects);
    EXPECT_EQ(s.mirror.held_bytes(), kBaseBytes);
    // The box that went with its window has ended its wait too, though nobody pressed a button in
    // it.
    EXPECT_EQ(s.mirror.waits(), 0u);
}

}  // namespace
