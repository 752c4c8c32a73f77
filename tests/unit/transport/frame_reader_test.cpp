// The frame reader decides every length rule without I/O: the same stream gives the same
// frames whole, byte by byte and in random chunks.

#include "rtserver/transport/frame_reader.h"

#include <random>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "demo/demo_app.h"
#include "demo/demo_windows.h"
#include "support/capture.h"
#include "rtserver/transport/frame.h"
#include "transport/wire_codec.h"

namespace {

using rt::Value;
using rt::frame::FrameReader;

const Value nil;

// Makes a bare length field, so that a test can claim any length whatever bytes follow it.
std::string le32(std::uint32_t n)
{
    std::string out;
    rt::frame::append_le32(out, n);
    return out;
}

// One outcome per result of next() other than NeedBytes, as text that tests can compare.
std::string describe(const FrameReader::Result& result)
{
    // The tests tell outcomes apart by the prefixes "frame ", "dropped: " and "end: ", so a change
    // to one of them must be made in the expectations too.
    if (const auto* frame = std::get_if<FrameReader::Frame>(&result))
        return "frame " + std::to_string(frame->flags) + " " + rt::debug_text(frame->message);
    if (const auto* dropped = std::get_if<FrameReader::DroppedFrame>(&result))
        return "dropped: " + dropped->reason;
    if (const auto* end = std::get_if<FrameReader::StreamEnd>(&result))
        return "end: " + end->reason;
    return "need";
}

// Feeds the stream in pieces of the sizes `next_piece` gives and collects every outcome,
// stopping at the end of the stream.
std::vector<std::string> read_all(const std::string& stream,
                                  const std::function<std::size_t()>& next_piece)
{
    FrameReader reader;
    std::vector<std::string> out;
    std::size_t fed = 0;
    for (;;) {
        // This must be asked before next(), which may take a frame out of the reader; afterwards
        // needed() would speak of the frame after it.
        const std::size_t needed = reader.needed();
        const FrameReader::Result result = reader.next();
        const auto* need = std::get_if<FrameReader::NeedBytes>(&result);
        EXPECT_EQ(needed, need ? need->count : 0u) << "needed() tells what next() asks for";
        if (need) {
            EXPECT_GT(need->count, 0u);
            // The reader is asked again after each outcome, so reaching this point means that it
            // has handed out all it could from the bytes fed. A frame cut off at the end of the
            // stream adds no outcome.
            if (fed == stream.size())
                return out;
            // The piece may be smaller or larger than what the reader asked for; only the rest of
            // the stream caps it. next_piece must give at least 1, or the loop would make no
            // progress.
            const std::size_t piece = std::min(next_piece(), stream.size() - fed);
            reader.feed(std::string_view(stream).substr(fed, piece));
            fed += piece;
            continue;
        }
        out.push_back(describe(result));
        if (std::holds_alternative<FrameReader::StreamEnd>(result))
            return out;
    }
}

// Every frame of a demo session, both ways: what the demo's frame and test windows send,
// and what a terminal sends back (events, replies).
std::string demo_session_stream()
{
    // The windows are created while the capture runs, so their own frames are part of the stream.
    // The frame window is fetched by TID 1, so setup_frame() has to come first.
    test::ScriptedTerminal terminal;
    terminal.connect_server();
    const std::vector<test::TerminalFrame> sent = test::capture_frames(terminal, [] {
        demo::setup_frame();
        auto frame = std::static_pointer_cast<rt::RFrameWindow>(rt::GETTIDOBJECT(1));
        demo::TESTMDICHILD(*frame);
        demo::TESTLAYOUT(*frame);
        rt::RSEND(true, rt::array("MessageBox", frame, "Text", "Caption", 36));
        rt::RSEND(true, rt::array("#RtcMain"));
    });
    std::string stream;
    // The stream is built anew from the captured flags and messages, so it holds whole frames back
    // to back with nothing between them.
    for (const test::TerminalFrame& f : sent)
        stream += rt::frame::encode(f.flags, f.message);
    const std::vector<std::pair<std::uint32_t, Value>> answers = {
        {4, rt::array("event:lclick", 1)},
        {4, rt::array("event:close", 1)},
        {4, rt::array("event:command", 1, "testmdichild")},
        {4, rt::array("event:command", 1, "exit")},
        {0, rt::array("return", 6)},
        {0, rt::array("return", nil)},
        {0, rt::array("return", "edited text")},
        {0, rt::array("return", true)},
        {0, rt::array("return", rt::array(1, "nested", rt::array()))},
    };
    for (const auto& [flags, message] : answers)
        stream += rt::frame::encode(flags, message);
    return stream;
}

TEST(FrameReader, ADemoSessionReadsTheSameWholeByteByByteAndInRandomChunks)
{
    const std::string stream = demo_session_stream();
    // Here everything is fed at once, so the reader must hand out frame after frame from its
    // buffer before it asks for more.
    const auto whole = read_all(stream, [&] { return stream.size(); });
    ASSERT_GT(whole.size(), 40u) << "the demo session has that many frames";
    // Without this check, a stream that is dropped or ended in the same way by every way of
    // feeding would still compare as equal below.
    for (const std::string& outcome : whole)
        ASSERT_EQ(outcome.rfind("frame ", 0), 0u) << outcome;

    EXPECT_EQ(read_all(stream, [] { return std::size_t{1}; }), whole) << "byte by byte";
    // Fixed seeds let a failure be repeated. Pieces of 1 to 97 bytes can end inside a length field
    // or a body, and can also span the border between two frames.
    for (unsigned seed : {1u, 2u, 3u, 42u}) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<std::size_t> size(1, 97);
        EXPECT_EQ(read_all(stream, [&] { return size(random); }), whole) << "seed " << seed;
    }
}

TEST(FrameReader, AskingForExactlyWhatItNeedsNeverTakesBytesOfTheNextFrame)
{
    const std::string first = rt::frame::encode(4, rt::array("Show", 5, true));
    const std::string second = rt::frame::encode(1, rt::array("#RtcMain"));
    FrameReader reader;
    std::size_t fed = 0;
    const std::string stream = first + second;
    // Feeds exactly the count asked for, and keeps the position in `fed` across calls, so that the
    // second call goes on where the first stopped.
    auto next_frame = [&] {
        for (;;) {
            FrameReader::Result result = reader.next();
            auto* need = std::get_if<FrameReader::NeedBytes>(&result);
            if (!need)
                return result;
            reader.feed(std::string_view(stream).substr(fed, need->count));
            fed += need->count;
        }
    };
    EXPECT_EQ(describe(next_frame()), "frame 4 [\"Show\", 5, true]");
    // The first frame asks for 4 bytes and then for 49, which makes 53. Stopping there, with
    // nothing buffered, shows that no byte of the second frame was requested.
    EXPECT_EQ(fed, first.size());
    EXPECT_EQ(reader.buffered(), 0u);
    EXPECT_EQ(describe(next_frame()), "frame 1 [\"#RtcMain\"]");
    EXPECT_EQ(fed, stream.size());
}

TEST(FrameReader, NeedsTheLengthFieldFirstThenTheWholeBody)
{
    const std::string frame = rt::frame::encode(0, rt::array("return", 1));
    FrameReader reader;
    auto need = [&] { return std::get<FrameReader::NeedBytes>(reader.next()).count; };
    EXPECT_EQ(need(), 4u);
    reader.feed(frame.substr(0, 3));
    EXPECT_EQ(need(), 1u);
    reader.feed(frame.substr(3, 1));
    // Once the fourth byte completes the length field, the request jumps from 1 byte to the whole
    // body: the frame has 53 bytes, so 49 are left. Five more bytes bring it down to 44.
    EXPECT_EQ(need(), frame.size() - 4);
    reader.feed(frame.substr(4, 5));
    EXPECT_EQ(need(), frame.size() - 9);
    reader.feed(frame.substr(9));
    EXPECT_EQ(describe(reader.next()), "frame 0 [\"return\", 1]");
}

// Wraps text that is already encoded, with a correct length and a zero flag word. Unlike encode(),
// it can therefore carry a message that the decoder must refuse.
std::string body_frame(const std::string& encoded_message)
{
    return le32(static_cast<std::uint32_t>(4 + encoded_message.size())) + le32(0) + encoded_message;
}

// `outcome` is only the start of the expected text, so a case can leave out the details of a
// decoding error.
struct BadFrameCase {
    const char* what;
    std::string bytes;
    std::string outcome;
};

TEST(FrameReader, DropsOrEndsOnBadFramesAsDocumented)
{
    const std::uint32_t max = rt::frame::kMaxBodyLength;
    // A good frame follows each bad one, to show whether the reader finds its way to the next
    // frame.
    const std::string after = rt::frame::encode(0, rt::array("return", 2));
    std::string too_deep;
    // The <= makes one level more than the limit: 65 arrays of one element each for a depth of 64.
    for (int i = 0; i <= rt::wire::kMaxNestingDepth; ++i)
        too_deep += "A           1";
    // A body that is too short or cannot be decoded costs only that frame, because its length
    // still tells where the next one starts. A length over the limit ends the stream. With the top
    // bit set, the length must read as the unsigned 2147483652, not as a negative number that
    // would pass for too short.
    const std::vector<BadFrameCase> cases = {
        {"empty body", le32(0), "dropped: a frame of 0 bytes: too short for a flag word"},
        {"three bytes", le32(3) + "abc", "dropped: a frame of 3 bytes: too short for a flag word"},
        {"nested too deep", body_frame(too_deep), "dropped: decode: "},
        {"one past the limit", le32(max + 1),
         "end: frame body length 16777217 exceeds the limit of 16777216 bytes"},
        {"top bit", le32(0x80000004u),
         "end: frame body length 2147483652 exceeds the limit of 16777216 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto outcomes = read_all(c.bytes + after, [] { return std::size_t{1}; });
        ASSERT_FALSE(outcomes.empty());
        EXPECT_EQ(outcomes[0].rfind(c.outcome, 0), 0u) << outcomes[0];
        if (c.outcome.rfind("dropped", 0) == 0) {
            ASSERT_EQ(outcomes.size(), 2u) << "the stream goes on after a dropped frame";
            EXPECT_EQ(outcomes[1], "frame 0 [\"return\", 2]");
        } else {
            EXPECT_EQ(outcomes.size(), 1u) << "nothing is read after the end";
        }
    }
}

TEST(FrameReader, ABodyAtTheLimitIsAwaitedAndTheEndStaysTheEnd)
{
    FrameReader at_limit;
    // Only the length field is fed. The limit itself is still allowed, so the reader asks for all
    // 16777216 bytes instead of ending the stream.
    at_limit.feed(le32(rt::frame::kMaxBodyLength));
    const auto result = at_limit.next();
    ASSERT_TRUE(std::holds_alternative<FrameReader::NeedBytes>(result));
    EXPECT_EQ(std::get<FrameReader::NeedBytes>(result).count, rt::frame::kMaxBodyLength);

    FrameReader ended;
    ended.feed(le32(0xFFFFFFFFu));
    const std::string first = describe(ended.next());
    // Even a good frame fed after the end must not revive the reader: next() repeats the same end
    // with the same reason.
    ended.feed(rt::frame::encode(0, rt::array("return", 1)));
    EXPECT_EQ(describe(ended.next()), first);
    EXPECT_EQ(first.rfind("end: ", 0), 0u);
}

}  // namespace
