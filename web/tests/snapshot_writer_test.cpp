// The snapshot in pieces: joined, they are the one-piece snapshot's text byte for byte, at
// any budget and in every state, and each piece is about its budget.

#include "snapshot_writer.h"

#include <gtest/gtest.h>

#include <limits>

#include "rtserver/client/terminal_protocol.h"
#include "rtserver/transport/frame.h"
#include "rtserver/wire.h"
#include "server_frame.h"

namespace {

using namespace web;
using rt::Array;
using rt::Value;

std::string frame(Array message, std::initializer_list<unsigned> objects = {}, bool await = false)
{
    return web::testing::server_frame(std::move(message), objects, await);
}

// A mirror and its protocol without a socket: what they send to the page and to the server is
// dropped, as the tests read only the mirror's state. The mirror must be declared before the
// protocol, whose initializer takes it.
struct Session {
    Session() { mirror.attach(&protocol); }
    // `bytes` may hold many frames one after another; the tests pass a whole tree in one call.
    void server(const std::string& bytes)
    {
        protocol.feed(bytes);
        protocol.process();
    }

    MirrorDisplay mirror{[](Json) {}};
    rt::client::TerminalProtocol protocol{mirror, [](std::string_view) {}};
};

// The pieces of a writer at that budget.
std::vector<std::string> pieces(const MirrorDisplay& mirror, std::size_t budget)
{
    // Drains one writer, which must make progress at every call, even at budget 0. Once done, a
    // further call gives an empty text and leaves it done.
    SnapshotWriter writer(mirror);
    std::vector<std::string> out;
    while (!writer.done()) {
        out.push_back(writer.next(budget));
        EXPECT_FALSE(out.back().empty()) << "a piece is empty only once all is given";
    }
    EXPECT_EQ(writer.next(budget), "");
    EXPECT_TRUE(writer.done());
    return out;
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += part;
    return text;
}

// Texts the page reads as Latin-1 and one that is not valid as anything (replaced), a
// fraction, nested arrays, a menu, an edit, links, and two boxes inside a dialog's run.
std::string varied_tree()
{
    // One menu, "&File", holding the entry "About" and an empty array.
    const Value menu(Array{Value(Array{"&File", Value(Array{Value(Array{"About", "about"}), Value(Array{})})})});
    // The second argument of frame counts elements from 1, the name being the first: {2, 3} on an
    // "Add" marks both of its numbers as TIDs, while {2} on a "Show" leaves its `true` alone.
    return frame({"$RtcFrameWindow", 1, "Caf\xe9", 0.5, Value(Array{1, Value(Array{"a", Value()})}), true, Value()}) +
           frame({"RegisterEvent", 1, "lclick"}, {2}) + frame({"SetMenu", 1, menu}, {2}) +
           frame({"Show", 1, true}, {2}) + frame({"$RtcDialog", 2, 1, "Dlg"}, {3}) +
           frame({"$RtcEditLayout", 3}) + frame({"Add", 2, 3}, {2, 3}) +
           frame({"$RtcEdit", 4, "name", "x\"\\\n", 10}) + frame({"Add", 3, 4, "Name:"}, {2, 3}) +
           frame({"$RtcLabel", 9, std::string(300, 'w')}) + frame({"Add", 3, 9, "\xff"}, {2, 3}) +
           frame({"#RtcMain"}, {}, true) + frame({"Execute", 2}, {2}, true) +
           frame({"MessageBox", 2, "first", "A", 0}, {2}, true) +
           frame({"MessageBox", 1, "second\t", "B", rt::kMbYesNoQuestion}, {2}, true);
}

// The expected text is message_text of the mirror's own snapshot, taken anew for each state, so a
// change to the snapshot's form must be made in the writer as well.
TEST(SnapshotWriter, PiecesJoinToTheWholeSnapshotsTextAtAnyBudgetAndInEveryState)
{
    // From 0, where each piece is as small as the writer can make it, to the largest size_t, which
    // also shows up a sum with the budget that overflows.
    const std::size_t budgets[] = {0, 1, 7, 100, 4096, kSnapshotPieceBytes, std::numeric_limits<std::size_t>::max()};
    const auto check = [&](const MirrorDisplay& mirror, const std::string& what) {
        const std::string whole = message_text(mirror.snapshot());
        for (const std::size_t budget : budgets)
            EXPECT_EQ(joined(pieces(mirror, budget)), whole) << what << ", budget " << budget;
    };
    {
        MirrorDisplay unattached([](Json) {});
        check(unattached, "no protocol yet");
    }
    Session empty;
    check(empty.mirror, "an empty tree");
    Session s;
    s.server(varied_tree());
    // Makes sure that the tree really has waits to write; otherwise the check below would pass
    // without covering them.
    ASSERT_EQ(s.mirror.waits(), 3u);
    check(s.mirror, "running, with waits");
    s.protocol.connection_closed("reset");
    check(s.mirror, "lost");
    // A fresh session, since the other has already lost its connection. Here the only window is
    // destroyed and the connection closes without a reason, which gives "ended" and not "lost".
    Session ended;
    ended.server(frame({"$RtcFrameWindow", 1, "F", Value(), Value(), Value(), Value()}) + frame({"#RtcMain"}, {}, true) +
                 frame({"Destroy", 1}, {2}));
    ended.protocol.connection_closed();
    ASSERT_EQ(ended.mirror.snapshot()["state"], "ended");
    check(ended.mirror, "ended");
}

// Labels 2 to 2501 go into frame 1 and 2502 to 5001 into column 9000, so a writer that gave a
// container's children in one go would far exceed the budget.
TEST(SnapshotWriter, EachPieceOfABigTreeIsAboutItsBudgetEvenWhereAContainerHoldsThousands)
{
    // The frame 1 holds 2,500 labels and the column 9000, the last object, 2,500 more.
    Session s;
    std::string build = frame({"$RtcFrameWindow", 1, "F", Value(), Value(), Value(), Value()}) +
                        frame({"$RtcVLayout", 9000}) + frame({"Add", 1, 9000}, {2, 3});
    for (int tid = 2; tid < 5002; ++tid) {
        build += frame({"$RtcLabel", tid, "label " + std::to_string(tid)}) +
                 frame({"Add", tid < 2502 ? 1 : 9000, tid, tid % 2 == 0}, {2, 3});
        // Adds a message box at 1000, 2000 and so on to 5000, five in all.
        if (tid % 1000 == 0)
            build += frame({"MessageBox", 1, std::string(50, 'b'), "Q", 0}, {2});
    }
    s.server(build);
    constexpr std::size_t kBudget = 4096;
    const std::string whole = message_text(s.mirror.snapshot());
    EXPECT_EQ(joined(pieces(s.mirror, 1)), whole);
    EXPECT_EQ(joined(pieces(s.mirror, std::numeric_limits<std::size_t>::max())), whole);
    const std::vector<std::string> parts = pieces(s.mirror, kBudget);
    EXPECT_EQ(joined(parts), whole);
    // Enough pieces for the size checks to mean something; with one or two, the loop would prove
    // little.
    ASSERT_GT(parts.size(), 50u);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Past its budget by one label, child or box at most.
        EXPECT_LE(parts[i].size(), kBudget + 400) << "piece " << i;
        // The last piece holds whatever is left and may be short. Each of the others must have
        // 4096 to 4496 bytes.
        if (i + 1 < parts.size()) {
            EXPECT_GE(parts[i].size(), kBudget) << "piece " << i << " is short of its budget";
        }
    }
}

}  // namespace
