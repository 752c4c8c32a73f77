// The posted operations: RegisterEvent, Show, Destroy, Add, CreateMDIClient, Dialog and
// SetMenu, with their element counts and object flags.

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

// Drives operations on rt objects against a scripted terminal and compares the frames it captures
// with the frames a test expects. In the arrays, elements count from 1 and object_bit(n) flags
// element n as an object reference. TIDs are handed out in the order of creation, so the numbers
// in an expected array depend on the order of the Create, Dialog and CreateMDIClient calls before
// it in the same test; moving one of those calls shifts the numbers after it.
const Value nil;

struct Operations : ::testing::Test {
    void SetUp() override
    {
        // The connection has to stand before a test body runs, because the operations send their
        // frames as they are called.
        terminal.connect_server();
    }
    ScriptedTerminal terminal;
};

TEST_F(Operations, ObjectOperationsNameTheObjectAsAFlaggedTid)
{
    auto frame = make<rt::RFrameWindow>();
    const auto frames = capture_frames(terminal, [&] {
        frame->Create("T");
        frame->RegisterEvent("close");
        frame->Show(true);
        frame->Show(false);
        frame->Destroy();
    });
    // The frame window is the first object created, so it is TID 1. Its creation message has flags
    // 0: the 1 in it is the number being assigned, not a reference to flag. The four arguments
    // that Create("T") leaves out travel as nil, while the later operations have no such filling.
    const std::vector<TerminalFrame> want = {
        expected(0, rt::array("$RtcFrameWindow", 1, "T", nil, nil, nil, nil)),
        expected(object_bit(2), rt::array("RegisterEvent", 1, "close")),
        expected(object_bit(2), rt::array("Show", 1, true)),
        expected(object_bit(2), rt::array("Show", 1, false)),
        expected(object_bit(2), rt::array("Destroy", 1)),
    };
    EXPECT_EQ(frames, want);
}

TEST_F(Operations, DestroyChangesNothingOnTheServer)
{
    auto dialog_parent = make<rt::RFrameWindow>();
    std::shared_ptr<rt::RDialog> dialog;
    int calls = 0;
    const auto frames = capture_frames(terminal, [&] {
        dialog_parent->Create("T");
        dialog = dialog_parent->Dialog("d");
        // The callback counts its calls in a local variable and is called directly further down,
        // so no terminal event is needed to show that it is still attached.
        dialog->bEvent = [&](rt::RObject&, const std::string&, const Value&) {
            ++calls;
            return Value();
        };
        dialog->cID = "mine";
        dialog->Destroy();
        dialog->Show(true);
    });
    // Frames 0 and 1 create the window and the dialog, so Destroy and Show are frames 2 and 3. The
    // size is asserted, not just expected, because the next lines index into the vector.
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[2].message, rt::array("Destroy", 2));
    EXPECT_EQ(frames[3].message, rt::array("Show", 2, true)) << "the same TID after Destroy";
    EXPECT_EQ(dialog->nTID, Value(2));
    EXPECT_EQ(dialog->cID, Value("mine"));
    // The registry still leads from TID 2 to the same dialog, so Destroy is a message to the
    // terminal and releases neither the number nor the binding.
    EXPECT_EQ(rt::GETTIDOBJECT(2), dialog);
    // Stops the test if the callback is gone, since the next line calls it.
    ASSERT_TRUE(dialog->bEvent);
    dialog->bEvent(*dialog, "close", nil);
    EXPECT_EQ(calls, 1);
}

TEST_F(Operations, AnUncreatedObjectTravelsAsNilWithItsFlagStillSet)
{
    auto layout = make<rt::RVLayout>();
    auto button = make<rt::RButton>();
    const auto frames = capture_frames(terminal, [&] {
        layout->Show(true);
        layout->RegisterEvent("lclick");
        layout->Destroy();
        layout->Add(button);
    });
    // The flags follow from the position of an argument, not from its content: an object without a
    // TID is sent as nil but keeps its bit. Add has the container in element 2 and the child in
    // element 3, so both bits are set even though both elements are nil.
    const std::vector<TerminalFrame> want = {
        expected(object_bit(2), rt::array("Show", nil, true)),
        expected(object_bit(2), rt::array("RegisterEvent", nil, "lclick")),
        expected(object_bit(2), rt::array("Destroy", nil)),
        expected(object_bit(2) | object_bit(3), rt::array("Add", nil, nil, nil, nil, nil)),
    };
    EXPECT_EQ(frames, want);
    // None of the four operations gives an object a TID or registers it as a side effect.
    EXPECT_EQ(rt::current_session().registry().length(), 0u);
}

TEST_F(Operations, AddAlwaysSendsSixElementsAndRecordsFourInAChild)
{
    auto row = make<rt::RHLayout>();
    auto ok = make<rt::RButton>();
    auto wide = make<rt::RButton>();
    const auto frames = capture_frames(terminal, [&] {
        // Creation order fixes the numbers: row is 1, ok is 2 and wide is 3. The three creations
        // fill frames 0 to 2, so the Add calls start at frame 3.
        row->Create(true);
        ok->Create("OK");
        wide->Create("expand=T");
        row->Add(ok);
        row->Add(wide, true);
        row->Add(ok, "second", 3, false);
    });
    ASSERT_EQ(frames.size(), 6u);
    const std::uint32_t both = object_bit(2) | object_bit(3);
    EXPECT_EQ(frames[3], expected(both, rt::array("Add", 1, 2, nil, nil, nil)));
    EXPECT_EQ(frames[4], expected(both, rt::array("Add", 1, 3, true, nil, nil)));
    EXPECT_EQ(frames[5], expected(both, rt::array("Add", 1, 2, "second", 3, false)));
    ASSERT_EQ(row->aChild.size(), 3u);
    // A child entry holds the object itself and the three parameters, with nil for those left out,
    // whereas the frame carries the object's TID. Adding ok twice gives two entries; the list does
    // not merge duplicates.
    EXPECT_EQ(Value(row->aChild[0]), rt::array(ok, nil, nil, nil));
    EXPECT_EQ(Value(row->aChild[1]), rt::array(wide, true, nil, nil));
    EXPECT_EQ(Value(row->aChild[2]), rt::array(ok, "second", 3, false));
}

TEST_F(Operations, EveryContainerHasItsOwnChildList)
{
    auto first = make<rt::RVLayout>();
    auto second = make<rt::REditLayout>();
    auto frame = make<rt::RFrameWindow>();
    auto label = make<rt::RLabel>();
    // The captured frames are ignored here; only the lists on the server side matter. The frame
    // window is never created, and its list can still be read as empty.
    capture_frames(terminal, [&] {
        first->Create();
        second->Create();
        label->Create("x");
        first->Add(label);
    });
    EXPECT_EQ(first->aChild.size(), 1u);
    EXPECT_TRUE(second->aChild.empty());
    EXPECT_TRUE(frame->aChild.empty());
}

TEST_F(Operations, CreateMdiClientMakesANewClientEachTimeAndKeepsTheLatest)
{
    auto frame = make<rt::RFrameWindow>();
    std::shared_ptr<rt::RMDIClientWindow> first, second;
    const auto frames = capture_frames(terminal, [&] {
        frame->Create("T");
        // Read before the first CreateMDIClient call, so creating the window alone does not bring
        // a client with it.
        EXPECT_EQ(frame->oMDIClient, nullptr);
        first = frame->CreateMDIClient();
        second = frame->CreateMDIClient();
    });
    ASSERT_EQ(frames.size(), 3u);
    // Element 3 is the TID of the owning frame window, 1, and so bit 3 is flagged; element 2 is
    // the client's own new number.
    EXPECT_EQ(frames[1], expected(object_bit(3), rt::array("$RtcMDIClientWindow", 2, 1)));
    EXPECT_EQ(frames[2], expected(object_bit(3), rt::array("$RtcMDIClientWindow", 3, 1)));
    EXPECT_NE(first, second);
    EXPECT_EQ(frame->oMDIClient, second);
    // The older client keeps its link to the frame window although the window itself now refers
    // only to the second one.
    EXPECT_EQ(first->oFrame, frame);
    EXPECT_EQ(second->oFrame, frame);
    EXPECT_EQ(rt::GETTIDOBJECT(2), first) << "the first client stays bound";
    EXPECT_TRUE(frame->aChild.empty()) << "CreateMDIClient does not add the client";
}

TEST_F(Operations, DialogMakesANewUnshownWindowOfTheContainersKindEachTime)
{
    auto frame = make<rt::RFrameWindow>();
    std::shared_ptr<rt::RDialog> a, b;
    std::shared_ptr<rt::RMDIChildWindow> child;
    const auto frames = capture_frames(terminal, [&] {
        frame->Create("T");
        a = frame->Dialog("Same");
        b = frame->Dialog("Same");
        // This chain makes two objects: the client takes TID 4 and its child window TID 5, with 4
        // as the parent. The frame window's Dialog gives an RDialog, the client's an
        // RMDIChildWindow.
        child = frame->CreateMDIClient()->Dialog("Child");
    });
    const std::vector<TerminalFrame> want = {
        expected(0, rt::array("$RtcFrameWindow", 1, "T", nil, nil, nil, nil)),
        expected(object_bit(3), rt::array("$RtcDialog", 2, 1, "Same")),
        expected(object_bit(3), rt::array("$RtcDialog", 3, 1, "Same")),
        expected(object_bit(3), rt::array("$RtcMDIClientWindow", 4, 1)),
        expected(object_bit(3), rt::array("$RtcMDIChildWindow", 5, 4, "Child")),
    };
    EXPECT_EQ(frames, want) << "no Show and no Add";
    EXPECT_NE(a, b);
    EXPECT_EQ(child->class_name(), "RMDIChildWindow");
    EXPECT_TRUE(frame->aChild.empty());
    // The test kept no pointer to the client of the chained call, so it reaches it through the
    // frame window.
    EXPECT_TRUE(frame->oMDIClient->aChild.empty());
}

TEST_F(Operations, SetMenuSendsTheDescriptionWithoutConvertingObjectsInsideIt)
{
    auto frame = make<rt::RFrameWindow>();
    auto button = make<rt::RButton>();
    const Value menu = rt::menu_bar({
        {"File", {{"Open", "open"}, rt::MenuItem::separator(), {"Exit", "exit"}}},
        {"Help", {}},
    });
    const auto frames = capture_frames(terminal, [&] {
        frame->Create("T");
        button->Create("b");
        frame->SetMenu(menu);
        // An object inside an array argument is not turned into its TID: it travels as the
        // bare kind letter and arrives as nil.
        frame->SetMenu(rt::array(rt::array("File", rt::array(button))));
    });
    ASSERT_EQ(frames.size(), 4u);
    // In the message the separator has become nil and the empty Help menu an empty array, so both
    // keep their places in the description.
    const Value want_menu =
        rt::array(rt::array("File", rt::array(rt::array("Open", "open"), nil, rt::array("Exit", "exit"))),
                  rt::array("Help", rt::Array{}));
    // Only the frame window in element 2 is flagged. The menu is a plain nested array, and no bit
    // refers to anything inside it.
    EXPECT_EQ(frames[2], expected(object_bit(2), rt::array("SetMenu", 1, want_menu)));
    // The button does have a TID, 2, yet arrives as nil: nesting is what matters here, not whether
    // the object was created.
    EXPECT_EQ(frames[3],
              expected(object_bit(2), rt::array("SetMenu", 1, rt::array(rt::array("File", rt::array(nil))))));
}

}  // namespace
