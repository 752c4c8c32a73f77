// The mirror fed with frames as a server writes them (the transport's own encoder), the
// terminal's answers read back with the transport's frame reader.

#include <gtest/gtest.h>

#include <random>

#include "mirror_display.h"
#include "rtserver/client/terminal_protocol.h"
#include "rtserver/transport/frame.h"
#include "rtserver/transport/frame_reader.h"
#include "rtserver/wire.h"
#include "server_frame.h"

namespace {

using namespace web;
using rt::Array;
using rt::Value;

// Tests a MirrorDisplay from both sides: encoded server frames go in through a TerminalProtocol,
// and JSON commands go in as a page would send them. The mirror's messages for the page are
// collected or counted by a callback, while the bytes meant for the server go into a FrameReader,
// from which the tests take back the answers and events. Everything runs in the calling thread, so
// results can be checked as soon as a call returns. Many tests first build one shared tree and
// drain earlier output, so that later comparisons see just the step under test. The scale tests
// bound the mirror's step counter instead of measuring time, and the last test feeds it randomly
// damaged page messages.
std::string frame(Array message, std::initializer_list<unsigned> objects = {}, bool await = false)
{
    return web::testing::server_frame(std::move(message), objects, await);
}

class MirrorOnFrames : public ::testing::Test {
protected:
    // The mirror and the protocol need each other. The protocol takes the mirror by reference, so
    // the mirror is built first and learns of the protocol through attach() in the body. The
    // protocol's callback writes to to_server, which is constructed after it, so it may run only
    // once the whole object is built.
    MirrorOnFrames()
        : mirror([this](Json m) { sent.push_back(std::move(m)); }),
          protocol(mirror, [this](std::string_view bytes) { to_server.feed(bytes); })
    {
        mirror.attach(&protocol);
    }

    // A frame, frame and dialog with a column of a label, a button and an edit, a button
    // on the frame, and the main loop running:
    //   1 frame "Café" (listens for clicks) { 7 button "Far" }, 2 dialog on 1 { 3 column
    //   { 4 label, 5 button "OK", 6 edit } }
    static std::string tree()
    {
        // The number lists give the 1-based positions of elements that are object references,
        // counting the message name as 1. In {"$RtcDialog", 2, 1, "Dlg"} with {3}, the third
        // element, 1, refers to the frame, while the 2 is the new object's own number. The caption
        // holds é as the single byte e9, which lets the snapshot test check the conversion to
        // UTF-8. Objects are created before the Add that links them, and #RtcMain is sent as
        // awaiting, so an answer to it stays owed until the main loop ends.
        return frame({"$RtcFrameWindow", 1, "Caf\xe9", Value(), Value(), Value(), Value()}) +
               frame({"RegisterEvent", 1, "lclick"}, {2}) + frame({"Show", 1, true}, {2}) +
               frame({"$RtcDialog", 2, 1, "Dlg"}, {3}) + frame({"$RtcVLayout", 3}) +
               frame({"Add", 2, 3}, {2, 3}) + frame({"$RtcLabel", 4, "L"}) +
               frame({"Add", 3, 4}, {2, 3}) + frame({"$RtcButton", 5, "OK"}) +
               frame({"Add", 3, 5}, {2, 3}) + frame({"$RtcEdit", 6, "name", "x", 10}) +
               frame({"Add", 3, 6, true}, {2, 3}) + frame({"$RtcButton", 7, "Far"}) +
               frame({"Add", 1, 7}, {2, 3}) + frame({"#RtcMain"}, {}, true);
    }
    void server(const std::string& bytes)
    {
        // feed() only hands the bytes over; process() has to follow before the tests look at sent
        // or to_server.
        protocol.feed(bytes);
        protocol.process();
    }
    // The messages the terminal sent since the last call, TIDs as plain numbers.
    std::vector<Value> from_terminal()
    {
        // Reading takes the messages out, so tests also call this just to discard what came before
        // the step they check. Whatever next() yields other than a Frame ends the list.
        std::vector<Value> messages;
        for (;;) {
            auto next = to_server.next();
            auto* f = std::get_if<rt::frame::FrameReader::Frame>(&next);
            if (!f)
                return messages;
            messages.push_back(f->message);
        }
    }
    // The messages for the page from the n-th on.
    std::vector<Json> sent_from(std::size_t n) const
    {
        // The min keeps the start iterator within the vector: when n is past the end, the result
        // is empty.
        return std::vector<Json>(sent.begin() + static_cast<std::ptrdiff_t>(std::min(n, sent.size())), sent.end());
    }
    // Sends a command the way a page would, parsing it and then applying it. A refusal from either
    // stage comes back as its reason, and an empty string means that the command was accepted.
    std::string page(std::string_view text)
    {
        auto read = parse_page_message(text);
        if (auto* refusal = std::get_if<InputRefusal>(&read))
            return refusal->reason;
        const auto refusal = mirror.apply(std::get<PageCommand>(read));
        return refusal ? refusal->reason : std::string();
    }

    // Declared before the mirror because the mirror's callback appends to it: members are built in
    // this order and destroyed in reverse, so the vector outlives the mirror.
    std::vector<Json> sent;
    MirrorDisplay mirror;
    rt::client::TerminalProtocol protocol;
    rt::frame::FrameReader to_server;
};

// Builds an expected message for comparison with from_terminal(), where object references appear
// as plain numbers.
Value message(std::initializer_list<Value> elements)
{
    return Value(Array(elements));
}

TEST_F(MirrorOnFrames, TheSnapshotHoldsTheTreeWithItsLinksAndTheServersTextsAsUtf8)
{
    server(tree());
    const Json snapshot = mirror.snapshot();
    EXPECT_EQ(snapshot["kind"], "snapshot");
    EXPECT_EQ(snapshot["state"], "running");
    const Json& objects = snapshot["objects"];
    // An ASSERT, since the lines below index up to objects[5]. In this tree the object with tid n
    // stands at index n - 1.
    ASSERT_EQ(objects.size(), 7u);
    EXPECT_EQ(objects[0]["type"], "FrameWindow");
    EXPECT_EQ(objects[0]["text"], "Caf\xc3\xa9");
    EXPECT_EQ(objects[0]["events"], Json::array({"lclick"}));
    EXPECT_EQ(objects[0]["shown"], true);
    EXPECT_EQ(objects[1]["creator"], 1);
    // The arguments leave out the dialog's own number, and the reference to its creator becomes
    // {"tid":1}, so the page can tell it from an ordinary number.
    EXPECT_EQ(objects[1]["args"], Json::array({Json{{"tid", 1}}, "Dlg"}));
    EXPECT_EQ(objects[2]["container"], 2);
    const Json& column = objects[2]["children"];
    ASSERT_EQ(column.size(), 3u);
    EXPECT_EQ(column[0]["tid"], 4);
    EXPECT_EQ(column[2]["tid"], 6);
    EXPECT_EQ(column[2]["second"], true) << "the expand flag";
    EXPECT_EQ(objects[5]["editText"], "x");
    EXPECT_EQ(objects[5]["args"], Json::array({"name", "x", 10}));
    EXPECT_TRUE(mirror.snapshot()["waits"].empty());
    // Everything the page is sent is valid JSON that reads back the same.
    for (const Json& m : sent)
        EXPECT_EQ(Json::parse(m.dump()), m);
    EXPECT_EQ(Json::parse(snapshot.dump()), snapshot);
}

TEST_F(MirrorOnFrames, FramesFedByteByByteGiveThePageTheSameMessages)
{
    server(tree());
    // A copy, because sent is cleared next and then filled by the second mirror for the
    // comparison.
    const std::vector<Json> whole = sent;
    sent.clear();
    MirrorDisplay other([this](Json m) { sent.push_back(std::move(m)); });
    rt::client::TerminalProtocol bytewise(other, [](std::string_view) {});
    other.attach(&bytewise);
    for (const char c : tree()) {
        // The view covers a loop variable that is gone after this round, so the protocol has to
        // take over the byte within it. Calling process() after each byte makes it meet every
        // possible incomplete frame.
        bytewise.feed(std::string_view(&c, 1));
        bytewise.process();
    }
    EXPECT_EQ(sent, whole);
    EXPECT_EQ(other.snapshot(), mirror.snapshot());
}

TEST_F(MirrorOnFrames, ADestroyedDialogGoesWithEverythingInItAndItsBoxesAnswerAsEscWould)
{
    server(tree());
    from_terminal();
    // Two boxes on the dialog, the second inside the first: OK alone (Esc answers OK), and
    // Yes/No (Esc does nothing: nil).
    server(frame({"MessageBox", 2, "first", "A", 0}, {2}, true) +
           frame({"MessageBox", 2, "second", "B", rt::kMbYesNoQuestion}, {2}, true));
    const Json waits = mirror.snapshot()["waits"];
    // The main loop is awaiting an answer too but is not listed among the waits; only the two
    // boxes are.
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_EQ(waits[1]["text"], "second") << "innermost last";
    EXPECT_EQ(waits[1]["buttons"], Json::parse(R"([{"id":6,"caption":"&Yes"},{"id":7,"caption":"&No"}])"));
    EXPECT_EQ(waits[1]["escape"], nullptr);
    EXPECT_EQ(waits[0]["escape"], rt::kIdOk);
    const std::size_t before = sent.size();
    server(frame({"Destroy", 2}, {2}));

    const std::vector<Json> after = sent_from(before);
    // One message covers the whole subtree, then one follows for each box. The dialog takes along
    // column 3 and its children 4, 5 and 6; frame 1 and its button 7 remain, which gives the two
    // objects counted at the end.
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], Json::parse(R"({"kind":"destroyed","tids":[2,3,4,5,6]})"));
    EXPECT_EQ(after[1]["kind"], "answered");
    EXPECT_EQ(after[2]["kind"], "answered");
    EXPECT_EQ(from_terminal(), (std::vector<Value>{message({"return", Value()}), message({"return", rt::kIdOk})}))
        << "the inner box answered first";
    EXPECT_EQ(mirror.waits(), 0u);
    EXPECT_EQ(mirror.snapshot()["objects"].size(), 2u);
}

TEST_F(MirrorOnFrames, WhatGoesWithAnObjectIsToldRootFirstThenInTidOrderWhateverOrderItWasAdded)
{
    // Label 9 is added before label 5, and dialog 3 hangs on the frame only through its creator,
    // not through an Add. Destroying 1 must therefore follow both kinds of link, and the expected
    // [1,3,5,8,9] matches neither the order of creation nor that of adding.
    server(frame({"$RtcFrameWindow", 1, "F", Value(), Value(), Value(), Value()}) + frame({"$RtcVLayout", 8}) +
           frame({"$RtcLabel", 9, "nine"}) + frame({"$RtcLabel", 5, "five"}) + frame({"Add", 8, 9}, {2, 3}) +
           frame({"Add", 8, 5}, {2, 3}) + frame({"Add", 1, 8}, {2, 3}) + frame({"$RtcDialog", 3, 1, "D"}, {3}));
    const std::size_t before = sent.size();
    server(frame({"Destroy", 1}, {2}));
    ASSERT_EQ(sent_from(before).size(), 1u);
    EXPECT_EQ(sent.back(), Json::parse(R"({"kind":"destroyed","tids":[1,3,5,8,9]})"));
}

TEST_F(MirrorOnFrames, AButtonThatNothingListensToEndsItsDialogsRunWithItsCaption)
{
    server(tree());
    from_terminal();
    server(frame({"Execute", 2}, {2}, true));
    // A copy, not a reference: sent grows below, which can move its elements, and the run's id is
    // needed again at the end.
    const Json run = sent.back();
    EXPECT_EQ(run["kind"], "dialogRun");
    EXPECT_EQ(run["dialog"], 2);
    // A second run of the same dialog is answered at once; the first goes on.
    server(frame({"Execute", 2}, {2}, true));
    EXPECT_EQ(sent.back()["kind"], "problem");
    // The nil belongs to the second Execute. The first is still owed its answer, hence the one
    // remaining wait.
    EXPECT_EQ(from_terminal(), std::vector<Value>{message({"return", Value()})});
    EXPECT_EQ(mirror.waits(), 1u);

    // Button 5 has no registered click. The click is accepted only because dialog 2, which holds
    // the button, is being run; without a run the same click is refused, as the test of refused
    // commands shows.
    EXPECT_EQ(page(R"({"kind":"click","tid":5})"), "");
    EXPECT_EQ(sent.back(), (Json{{"kind", "answered"}, {"run", run["run"]}}));
    EXPECT_EQ(from_terminal(), std::vector<Value>{message({"return", "OK"})});
}

TEST_F(MirrorOnFrames, ARunEndedByThePageAnswersNilOrTheCaptionOfAButtonInItsDialog)
{
    server(tree());
    from_terminal();
    server(frame({"Execute", 2}, {2}, true));
    const auto run = sent.back()["run"].get<std::uint64_t>();
    // Button 7 sits on the frame, outside dialog 2. The refusal leaves the run waiting, so the
    // next command can still end it by the same id.
    EXPECT_NE(page(R"({"kind":"endRun","run":)" + std::to_string(run) + R"(,"button":7})").find("no button 7 in that dialog"),
              std::string::npos) << "the frame's button is not the dialog's";
    EXPECT_EQ(page(R"({"kind":"endRun","run":)" + std::to_string(run) + "}"), "");
    EXPECT_EQ(from_terminal(), std::vector<Value>{message({"return", Value()})});
    server(frame({"Execute", 2}, {2}, true));
    const auto second = sent.back()["run"].get<std::uint64_t>();
    EXPECT_NE(second, run) << "each wait has an id of its own";
    EXPECT_EQ(page(R"({"kind":"endRun","run":)" + std::to_string(second) + R"(,"button":5})"), "");
    EXPECT_EQ(from_terminal(), std::vector<Value>{message({"return", "OK"})});
}

TEST_F(MirrorOnFrames, CommandsThatTheTreeDoesNotAllowAreRefusedAndSendNothing)
{
    server(tree());
    server(frame({"MessageBox", 1, "Sure?", "Q", rt::kMbYesNoQuestion}, {2}, true));
    const auto box = sent.back()["box"].get<std::uint64_t>();
    // A menu entry is an array of a caption and either a command or a submenu: "&File" opens a
    // submenu whose item "About" carries the command "about". The cases below use both spellings
    // to show that the command counts and not the caption.
    server(frame({"SetMenu", 1, Value(Array{Value(Array{"&File", Value(Array{Value(Array{"About", "about"})})})})}, {2}));
    from_terminal();
    // Each reason is matched as a part of the actual text. Some cases differ by one condition
    // only: the command "about" exists in the menu but the frame has not registered for commands,
    // and the last case passes the id of a waiting box where a run's id is expected.
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {R"({"kind":"click","tid":99})", "no object 99 on the terminal"},
        {R"({"kind":"click","tid":4})", "nothing listens for clicks on object 4"},
        {R"({"kind":"click","tid":5})", "nothing listens for clicks on button 5"},
        {R"({"kind":"command","tid":2,"command":"about"})", "no frame window 2"},
        {R"({"kind":"command","tid":1,"command":"exit"})", "the frame's menu has no item with that command"},
        {R"({"kind":"command","tid":1,"command":"about"})", "the frame does not listen for menu commands"},
        {R"({"kind":"command","tid":1,"command":"About"})", "no item with that command"},
        {R"({"kind":"close","tid":4})", "no window 4"},
        {R"({"kind":"close","tid":99})", "no window 99"},
        {R"({"kind":"text","tid":5,"text":"x"})", "no edit 5"},
        {R"({"kind":"answer","box":42,"button":6})", "no box 42 waits"},
        {R"({"kind":"answer","box":)" + std::to_string(box) + R"(,"button":1})", "has no button 1"},
        {R"({"kind":"endRun","run":)" + std::to_string(box) + "}", "no run"},
    };
    for (const auto& c : cases) {
        const std::string reason = page(c.text);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.text << "\n  refused with: " << reason;
    }
    EXPECT_TRUE(from_terminal().empty());
    // The refused answers must leave the box waiting, or the valid answer below would have nothing
    // to answer.
    EXPECT_EQ(mirror.waits(), 1u);
    // The box's own button answers it; then the frame's own click is reported.
    EXPECT_EQ(page(R"({"kind":"answer","box":)" + std::to_string(box) + R"(,"button":7})"), "");
    EXPECT_EQ(page(R"({"kind":"click","tid":1})"), "");
    const std::vector<Value> sent_to_server = from_terminal();
    ASSERT_EQ(sent_to_server.size(), 2u);
    // Button 7 of a Yes/No box is No; Yes is 6.
    EXPECT_EQ(sent_to_server[0], message({"return", rt::kIdNo}));
    EXPECT_EQ(sent_to_server[1], message({"event:lclick", 1}));
}

TEST_F(MirrorOnFrames, AWindowThatListensForCloseClosesOnlyWhenTheServerSaysYes)
{
    server(tree() + frame({"RegisterEvent", 2, "close"}, {2}));
    from_terminal();
    EXPECT_EQ(page(R"({"kind":"close","tid":2})"), "");
    // While the server's reply is outstanding a second request is refused, so the server receives
    // a single close event and one reply cannot be taken for two questions.
    EXPECT_NE(page(R"({"kind":"close","tid":2})").find("already asked"), std::string::npos);
    EXPECT_EQ(from_terminal(), std::vector<Value>{message({"event:close", 2})});
    server(frame({"return", false}));
    EXPECT_EQ(mirror.snapshot()["objects"].size(), 7u);
    // The reply false settled the first question, so the page may ask again.
    EXPECT_EQ(page(R"({"kind":"close","tid":2})"), "");
    from_terminal();
    const std::size_t before = sent.size();
    server(frame({"return", true}));
    ASSERT_EQ(sent_from(before).size(), 1u);
    EXPECT_EQ(sent.back(), Json::parse(R"({"kind":"destroyed","tids":[2,3,4,5,6]})"));
}

TEST_F(MirrorOnFrames, ClosingTheLastFrameEndsTheMainLoopAndThePageIsToldHowTheSessionEnded)
{
    server(tree());
    from_terminal();
    // The frame does not listen for "close": it closes at once, with all made on it.
    EXPECT_EQ(page(R"({"kind":"close","tid":1})"), "");
    // The dialog goes as well, since it was made on the frame. With no frame left the main loop
    // ends, and the nil checked next is the answer owed to #RtcMain since the tree was built.
    EXPECT_EQ(sent.back(), Json::parse(R"({"kind":"destroyed","tids":[1,2,3,4,5,6,7]})"));
    EXPECT_EQ(from_terminal(), std::vector<Value>{message({"return", Value()})});
    // The protocol is told first how the connection ended; session_over() then produces the final
    // message to the page.
    protocol.connection_closed();
    mirror.session_over();
    EXPECT_EQ(sent.back(), Json::parse(R"({"kind":"ended"})"));
    EXPECT_EQ(mirror.snapshot()["state"], "ended");
    EXPECT_NE(page(R"({"kind":"click","tid":1})").find("the session is over"), std::string::npos);
}

TEST_F(MirrorOnFrames, AConnectionLostBeforeTheEndIsToldAsLostWithItsReason)
{
    server(tree());
    // Unlike in the test above, the main loop is still running here and the connection ends with a
    // reason, which the page is given word for word.
    protocol.connection_closed("reset by peer");
    mirror.session_over();
    EXPECT_EQ(sent.back(), Json::parse(R"({"kind":"lost","reason":"reset by peer"})"));
    EXPECT_EQ(mirror.snapshot()["state"], "lost");
}

// A mirror at the scale of a hostile server's trees: the page's messages are only counted.
class MirrorAtScale : public ::testing::Test {
protected:
    // Keeps counts instead of the messages, so that tens of thousands of them take no memory.
    // destroyed counts messages, not objects: a message that lists five tids adds one.
    MirrorAtScale()
        : mirror([this](Json m) { ++messages; destroyed += m["kind"] == "destroyed"; }),
          protocol(mirror, [this](std::string_view bytes) { to_server.feed(bytes); })
    {
        mirror.attach(&protocol);
    }
    void server(const std::string& bytes)
    {
        protocol.feed(bytes);
        protocol.process();
    }
    // Takes out and counts every waiting frame without looking at its name, so the number equals
    // the returns only when the terminal has sent nothing else.
    std::size_t returns()
    {
        std::size_t n = 0;
        for (auto next = to_server.next(); std::holds_alternative<rt::frame::FrameReader::Frame>(next);
             next = to_server.next())
            ++n;
        return n;
    }

    std::size_t messages = 0;
    std::size_t destroyed = 0;
    MirrorDisplay mirror;
    rt::client::TerminalProtocol protocol;
    rt::frame::FrameReader to_server;
};

// Each step is an entry of the mirror's records looked at or moved; a few per object or
// wait that goes, whatever else the tree holds.
constexpr std::uint64_t kStepsPerChange = 8;

TEST_F(MirrorAtScale, LabelsDestroyedOneAtATimeCostWhatWentNotWhatIsLeft)
{
    constexpr int kLabels = 50000;
    std::string build = frame({"$RtcFrameWindow", 1, "F", Value(), Value(), Value(), Value()}) +
                        frame({"$RtcVLayout", 2}) + frame({"Add", 1, 2}, {2, 3});
    for (int tid = 3; tid < 3 + kLabels; ++tid)
        build += frame({"$RtcLabel", tid, "L"}) + frame({"Add", 2, tid}, {2, 3});
    server(build);
    // Taken after the tree is built, so that only the destroying is measured.
    const std::uint64_t before = mirror.steps();
    std::string destroys;
    for (int tid = 3; tid < 3 + kLabels; ++tid)
        destroys += frame({"Destroy", tid}, {2});
    server(destroys);
    EXPECT_EQ(destroyed, static_cast<std::size_t>(kLabels));
    EXPECT_EQ(protocol.objects().size(), 2u);
    // The limit is 8 * 50,000 = 400,000 steps. Searching the column's remaining children for each
    // label could take up to about 1.25 billion, so work that grows with what is left fails
    // clearly.
    EXPECT_LE(mirror.steps() - before, kStepsPerChange * kLabels);
}

TEST_F(MirrorAtScale, BoxesWaitingOnAWindowThatGoesAreAnsweredInWorkThatFollowsTheirNumber)
{
    constexpr int kBoxes = 40000;
    server(frame({"$RtcFrameWindow", 1, "F", Value(), Value(), Value(), Value()}) +
           frame({"$RtcDialog", 2, 1, "D"}, {3}) + frame({"#RtcMain"}, {}, true));
    std::string boxes;
    for (int i = 0; i < kBoxes; ++i)
        boxes += frame({"MessageBox", 2, "Sure?", "Q", rt::kMbYesNoQuestion}, {2}, true);
    server(boxes);
    // Makes sure that all boxes really wait; otherwise the step limit below could be met by doing
    // little.
    ASSERT_EQ(mirror.waits(), static_cast<std::size_t>(kBoxes));
    const std::uint64_t before = mirror.steps();
    server(frame({"Destroy", 2}, {2}));
    EXPECT_EQ(mirror.waits(), 0u);
    // Frame 1 survives, so the main loop goes on and its return does not add to the count.
    EXPECT_EQ(returns(), static_cast<std::size_t>(kBoxes)) << "each box answered once";
    // At most 8 * 40,000 = 320,000 steps, where a search through all remaining boxes for each
    // answer would need some 800 million.
    EXPECT_LE(mirror.steps() - before, kStepsPerChange * kBoxes);
}

TEST_F(MirrorOnFrames, MangledMessagesFromThePageNeverThrowAndWhatIsReadStaysInRange)
{
    // Opens a box and a run as well, so that damaged answer and endRun messages can meet real
    // waits. The mirror is kept through all rounds: an accepted command changes what later ones
    // find.
    server(tree() + frame({"MessageBox", 1, "Sure?", "Q", rt::kMbYesNoQuestion}, {2}, true) +
           frame({"Execute", 2}, {2}, true));
    const std::string honest[] = {
        R"({"kind":"click","tid":5})",          R"({"kind":"command","tid":1,"command":"about"})",
        R"({"kind":"close","tid":2})",          R"({"kind":"text","tid":6,"text":"\u00e9x"})",
        R"({"kind":"answer","box":1,"button":6})", R"({"kind":"endRun","run":2,"button":5})",
    };
    std::mt19937 random(20270101);  // a fixed seed: the same cases every run
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text = honest[random() % std::size(honest)];
        for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
            // The remainder needs a text that is not empty, which is why an erased text is
            // replaced by "{" before the next edit.
            const std::size_t at = random() % text.size();
            switch (random() % 4) {
            case 0: text[at] = static_cast<char>(random()); break;
            case 1: text.erase(at, 1 + random() % 4); break;
            case 2: text.insert(at, 1, "0123456789-.e\"\\{}[],:"[random() % 20]); break;
            // substr() makes a copy, so inserting a text into itself is sound. One edit less than
            // doubles the length, which keeps three edits under eight times the original.
            default: text.insert(at, text.substr(0, random() % text.size())); break;
            }
            if (text.empty())
                text = "{";
        }
        // Declared outside the macro, because ASSERT_NO_THROW runs its statement in a block of its
        // own and the result is needed afterwards.
        std::variant<PageCommand, InputRefusal> read;
        ASSERT_NO_THROW(read = parse_page_message(text)) << text;
        if (const auto* command = std::get_if<PageCommand>(&read)) {
            ++accepted;
            std::visit([&](const auto& c) {
                // Kinds of command without a tid skip the check at compile time. For the others, a
                // NaN would fail as well, since both comparisons with it are false.
                if constexpr (requires { c.tid; }) {
                    EXPECT_TRUE(c.tid >= 1 && c.tid <= static_cast<double>(kMaxPageNumber)) << text;
                }
            }, *command);
            ASSERT_NO_THROW((void)mirror.apply(*command)) << text;
        }
    }
    // Some mangled messages are still well formed; they were carried out or refused.
    EXPECT_GT(accepted, 0);
    // Looks at everything sent since the test began, including messages caused by damaged commands
    // that were accepted.
    for (const Json& m : sent)
        ASSERT_NO_THROW((void)m.dump()) << "every message for the page is valid UTF-8";
}

}  // namespace
