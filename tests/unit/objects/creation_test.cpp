// Creation of every remote-object class: the commands, their fixed element counts and
// flags, and what Create does to the object and the registry.

#include <gtest/gtest.h>

#include "session/session.h"
#include "rtserver/objects/rtsobjec.h"
#include "rtserver/session/object_registry.h"
#include "support/capture.h"

namespace {

using rt::make;
using rt::Value;
using test::capture_frames;
using test::expected;
using test::TerminalFrame;
using test::object_bit;
using test::ScriptedTerminal;

// Creates remote objects against a scripted terminal and compares the frames captured while the
// calls run. A Create call allocates the next TID, binds the object in the session's registry and
// sends a command with the TID as its second element; arguments left out travel as nil, so the
// element count stays fixed. TIDs start at 1 in a new session, which is why the expected numbers
// depend on the order of the Create calls.
const Value nil;

// Connects a fresh terminal before each test, so the first object created there gets TID 1.
struct Creation : ::testing::Test {
    void SetUp() override
    {
        terminal.connect_server();
    }
    ScriptedTerminal terminal;
};

// One row of the table below; create may build parents first, and the frames they send are not
// compared.
struct CreationCase {
    const char* what;
    std::function<void()> create;  // the last object it creates is the one under test
    TerminalFrame command;                  // what the terminal receives for that last Create
};

TEST(CreationCommands, EachClassSendsItsCommandWithAFixedElementCount)
{
    // Flag 0 goes with a message that refers to no other object; object_bit(3) marks the third
    // element, where a parent's TID stands.
    const CreationCase cases[] = {
        {"frame, title only",
         [] { make<rt::RFrameWindow>()->Create("T"); },
         expected(0, rt::array("$RtcFrameWindow", 1, "T", nil, nil, nil, nil))},
        {"frame, all five",
         [] { make<rt::RFrameWindow>()->Create("T", 1, "x", false, 4); },
         expected(0, rt::array("$RtcFrameWindow", 1, "T", 1, "x", false, 4))},
        {"vertical layout, no arguments",
         [] { make<rt::RVLayout>()->Create(); },
         expected(0, rt::array("$RtcVLayout", 1, nil, nil))},
        {"vertical layout, both",
         [] { make<rt::RVLayout>()->Create("a", 2); },
         expected(0, rt::array("$RtcVLayout", 1, "a", 2))},
        {"horizontal layout, false stays false",
         [] { make<rt::RHLayout>()->Create(false); },
         expected(0, rt::array("$RtcHLayout", 1, false, nil))},
        {"horizontal layout, no flag is nil, not false",
         [] { make<rt::RHLayout>()->Create(); },
         expected(0, rt::array("$RtcHLayout", 1, nil, nil))},
        {"edit layout, no arguments",
         [] { make<rt::REditLayout>()->Create(); },
         expected(0, rt::array("$RtcEditLayout", 1, nil, nil))},
        {"label",
         [] { make<rt::RLabel>()->Create("HLayout() Homogeneous=F"); },
         expected(0, rt::array("$RtcLabel", 1, "HLayout() Homogeneous=F"))},
        {"label, no text",
         [] { make<rt::RLabel>()->Create(); },
         expected(0, rt::array("$RtcLabel", 1, nil))},
        {"button",
         [] { make<rt::RButton>()->Create("OK"); },
         expected(0, rt::array("$RtcButton", 1, "OK"))},
        {"edit, in the order name, text, number",
         [] { make<rt::REdit>()->Create("name", "Hello", 20); },
         expected(0, rt::array("$RtcEdit", 1, "name", "Hello", 20))},
        {"edit, no arguments",
         [] { make<rt::REdit>()->Create(); },
         expected(0, rt::array("$RtcEdit", 1, nil, nil, nil))},
        {"MDI client: the frame travels flagged",
         [] {
             // The frame takes TID 1 and the client 2, so the message reads 2 for the new object
             // and 1 for its frame.
             auto frame = make<rt::RFrameWindow>()->Create("T");
             make<rt::RMDIClientWindow>()->Create(frame);
         },
         expected(object_bit(3), rt::array("$RtcMDIClientWindow", 2, 1))},
        {"MDI child: the client travels flagged",
         [] {
             // TIDs run 1, 2, 3 here; the child refers to the client, 2, and not to the frame.
             auto frame = make<rt::RFrameWindow>()->Create("T");
             auto client = make<rt::RMDIClientWindow>()->Create(frame);
             make<rt::RMDIChildWindow>()->Create(client, "child");
         },
         expected(object_bit(3), rt::array("$RtcMDIChildWindow", 3, 2, "child"))},
        {"dialog: the parent travels flagged",
         [] {
             auto frame = make<rt::RFrameWindow>()->Create("T");
             make<rt::RDialog>()->Create(frame, "Layout test");
         },
         expected(object_bit(3), rt::array("$RtcDialog", 2, 1, "Layout test"))},
        {"dialog, no title",
         [] {
             auto frame = make<rt::RFrameWindow>()->Create("T");
             make<rt::RDialog>()->Create(frame);
         },
         expected(object_bit(3), rt::array("$RtcDialog", 2, 1, nil))},
        {"a parent not yet created goes as nil, still flagged",
         [] {
             // The frame is made but not created, so its nTID is nil and the dialog gets TID 1.
             // The flag depends on an object being passed, not on its having a TID; the next case
             // passes none and goes unflagged.
             auto frame = make<rt::RFrameWindow>();
             make<rt::RDialog>()->Create(frame, "orphan");
         },
         expected(object_bit(3), rt::array("$RtcDialog", 1, nil, "orphan"))},
        {"no parent at all goes as nil, unflagged",
         [] { make<rt::RDialog>()->Create(nullptr, "orphan"); },
         expected(0, rt::array("$RtcDialog", 1, nil, "orphan"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedTerminal terminal;  // with a session of its own
        terminal.connect_server();
        const auto frames = capture_frames(terminal, c.create);
        // Calling back() on an empty vector is undefined, so a case that sent nothing must stop
        // here.
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back(), c.command);
    }
}

TEST_F(Creation, ConstructionSendsNothingAndCreateReturnsTheObjectItselfUnderItsTid)
{
    std::shared_ptr<rt::RButton> button;
    std::shared_ptr<rt::RButton> created;
    const auto frames = capture_frames(terminal, [&] {
        button = make<rt::RButton>();
        EXPECT_TRUE(button->nTID.is_nil());
        // Checked between construction and Create, as the registry must still be empty at this
        // point.
        EXPECT_EQ(rt::current_session().registry().length(), 0u) << "construction allocates no TID";
        created = button->Create("OK");
    });
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(created, button);
    EXPECT_EQ(button->nTID, Value(1));
    EXPECT_EQ(rt::GETTIDOBJECT(1), button);
    // Create fills in nTID but leaves cID and bEvent unset.
    EXPECT_TRUE(button->cID.is_nil());
    EXPECT_FALSE(button->bEvent);
}

TEST_F(Creation, TidsFollowTheOrderOfCreateCallsNotOfConstruction)
{
    auto first_made = make<rt::RLabel>();
    auto second_made = make<rt::RLabel>();
    // The calls run against the order of construction, so TIDs taken in the constructor would give
    // the labels each other's numbers.
    const auto frames = capture_frames(terminal, [&] {
        second_made->Create("b");
        first_made->Create("a");
    });
    EXPECT_EQ(second_made->nTID, Value(1));
    EXPECT_EQ(first_made->nTID, Value(2));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].message, rt::array("$RtcLabel", 1, "b"));
    EXPECT_EQ(frames[1].message, rt::array("$RtcLabel", 2, "a"));
}

TEST_F(Creation, CreatingTwiceBindsTheObjectUnderBothTids)
{
    auto edit = make<rt::REdit>();
    const auto frames = capture_frames(terminal, [&] {
        edit->Create("a", "x", 1);
        // The second Create allocates a new TID without releasing the first, so 1 and 2 both lead
        // to the edit while nTID keeps the later one.
        edit->Create("b", "y", 2);
        edit->Show(true);
    });
    EXPECT_EQ(edit->nTID, Value(2));
    EXPECT_EQ(rt::GETTIDOBJECT(1), edit);
    EXPECT_EQ(rt::GETTIDOBJECT(2), edit);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].message, rt::array("$RtcEdit", 1, "a", "x", 1));
    EXPECT_EQ(frames[1].message, rt::array("$RtcEdit", 2, "b", "y", 2));
    EXPECT_EQ(frames[2].message, rt::array("Show", 2, true)) << "operations use the latest TID";
}

TEST_F(Creation, AnMdiClientKeepsItsFrameAndIsNotAddedByCreate)
{
    auto frame = make<rt::RFrameWindow>();
    auto client = make<rt::RMDIClientWindow>();
    // The captured frames are dropped; this test looks at the objects' own fields.
    capture_frames(terminal, [&] {
        frame->Create("T");
        client->Create(frame);
    });
    EXPECT_EQ(client->oFrame, frame);
    // Create sets the link from client to frame; a place in aChild takes a separate Add call.
    EXPECT_TRUE(frame->aChild.empty());
    EXPECT_TRUE(client->aChild.empty());
}

}  // namespace
