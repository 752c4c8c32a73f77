/*
 * Pins down the bytes of a frame in both directions: a little-endian length, a flag word, then the
 * encoded message. The length counts the flag word and the message but not its own four bytes,
 * which is why the tests cut off four bytes before they call decode_body. Frames written out by
 * hand come first, then the integers and the edges of the length classes. The last tests cover
 * bodies that are short, overlong, too deep or not an array, and the round trip.
 */
#include "rtserver/transport/frame.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "transport/wire_codec.h"

namespace {

using rt::Value;
using rt::frame::BodyLength;

// Builds the string one character at a time, so zero bytes stay in it; a plain string literal
// would end at the first one.
std::string bytes(std::initializer_list<unsigned> values)
{
    std::string out;
    for (unsigned v : values)
        out += static_cast<char>(v);
    return out;
}

// --- Worked frames -----------------------------------------------------------------------

TEST(Frame, ShowFrameIsFiftyThreeBytes)
{
    // RPOSTCOMMAND("Show", object with TID 5, true): element 2 already replaced by its TID.
    const std::string frame = rt::frame::encode(4, rt::array("Show", 5, true));
    // The length 0x31 is 49: 4 for the flag word, 13 for the array header, 17 for "Show" (a
    // letter, 12 columns of length, 4 characters), 13 for the number and 2 for the logical.
    EXPECT_EQ(frame, bytes({0x31, 0, 0, 0, 0x04, 0, 0, 0}) +
                         "A           3C           4ShowN           5LT");
    EXPECT_EQ(frame.size(), 53u);
}

TEST(Frame, AwaitedMainCommandIsFortyTwoBytes)
{
    const std::string frame = rt::frame::encode(rt::frame::kAwaitBit, rt::array("#RtcMain"));
    // 0x26 is 38: 4 for the flag word, 13 for the array header and 21 for the text of 8
    // characters. The length field itself brings the frame to 42 bytes.
    EXPECT_EQ(frame, bytes({0x26, 0, 0, 0, 0x01, 0, 0, 0}) + "A           1C           8#RtcMain");
    EXPECT_EQ(frame.size(), 42u);
}

TEST(Frame, EventFrameFromTheTerminalDecodes)
{
    // 0x37 is 55: 4 for the flag word, 13 for the array header, 25 for the text of 12 characters
    // and 13 for the number.
    const std::string frame = bytes({0x37, 0, 0, 0, 0x04, 0, 0, 0}) +
                              "A           2C          12event:lclickN           1";
    ASSERT_EQ(frame.size(), 4u + 0x37u);
    EXPECT_EQ(rt::frame::read_le32(frame), 0x37u);
    const auto body = rt::frame::decode_body(std::string_view(frame).substr(4));
    EXPECT_TRUE(body.error.empty()) << body.error;
    EXPECT_EQ(body.flags, 4u);
    EXPECT_EQ(body.message, rt::array("event:lclick", 1));
    EXPECT_EQ(rt::frame::encode(4, rt::array("event:lclick", 1)), frame);
}

// --- Flag words and length fields --------------------------------------------------------

struct Le32Case {
    std::uint32_t value;
    std::string bytes;
};

TEST(Frame, IntegersAreLittleEndian)
{
    // The values with the top bit set would show a sign extension when the bytes are put together
    // again.
    const std::vector<Le32Case> cases = {
        {0, bytes({0, 0, 0, 0})},
        {1, bytes({1, 0, 0, 0})},
        {12, bytes({0x0C, 0, 0, 0})},
        {13, bytes({0x0D, 0, 0, 0})},
        {0x12345678, bytes({0x78, 0x56, 0x34, 0x12})},
        {0x80000000u, bytes({0, 0, 0, 0x80})},
        {0xFFFFFFFFu, bytes({0xFF, 0xFF, 0xFF, 0xFF})},
    };
    for (const auto& c : cases) {
        std::string out;
        rt::frame::append_le32(out, c.value);
        EXPECT_EQ(out, c.bytes) << c.value;
        EXPECT_EQ(rt::frame::read_le32(c.bytes), c.value);
    }
    // Reading takes the first four bytes; missing ones count as zero.
    const std::vector<Le32Case> read_only = {
        {0, bytes({})},
        {0x34, bytes({0x34})},
        {0x563412, bytes({0x12, 0x34, 0x56})},
        {0x12345678, bytes({0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF})},
    };
    for (const auto& c : read_only)
        EXPECT_EQ(rt::frame::read_le32(c.bytes), c.value) << c.bytes.size() << " bytes";
}

TEST(Frame, FlagWordsOfAwaitAndObjectElementsTravelAsGiven)
{
    // The word travels unchanged, with no check against the message, which has a single element
    // here. 13 is 12 with the await bit added.
    for (std::uint32_t flags : {0u, 1u, 12u, 13u, 0x80000000u, 0xFFFFFFFEu}) {
        const std::string frame = rt::frame::encode(flags, rt::array("x"));
        EXPECT_EQ(rt::frame::read_le32(frame.substr(4, 4)), flags);
        EXPECT_EQ(rt::frame::decode_body(frame.substr(4)).flags, flags);
    }
}

TEST(Frame, LengthFieldCountsFlagWordAndMessage)
{
    // The long text makes the length need a third byte: 4 + 13 + 70013 + 52 is 70082, or 0x111C2.
    const Value message = rt::array(std::string(70000, 'z'), rt::array(1, 2, 3));
    const std::string frame = rt::frame::encode(0, message);
    EXPECT_EQ(rt::frame::read_le32(frame), frame.size() - 4);
    EXPECT_EQ(frame.substr(8), rt::ENSTREAM(message));
}

struct ClassifyCase {
    std::uint32_t length;
    BodyLength kind;
};

TEST(Frame, ClassifiesBodyLengthsAtTheirEdges)
{
    const std::uint32_t max = rt::frame::kMaxBodyLength;
    // The upper limit has to be judged on the full unsigned value. If the top bit were masked off,
    // 0x80000003 would look like 3 and count as too short, and 0x80000004 would look like a
    // message.
    const std::vector<ClassifyCase> cases = {
        {0, BodyLength::TooShort},
        {1, BodyLength::TooShort},
        {3, BodyLength::TooShort},
        {4, BodyLength::Message},  // a flag word and an empty message
        {5, BodyLength::Message},
        {max - 1, BodyLength::Message},
        {max, BodyLength::Message},
        {max + 1, BodyLength::Untrusted},
        {0x7FFFFFFFu, BodyLength::Untrusted},
        {0x80000000u, BodyLength::Untrusted},
        {0x80000003u, BodyLength::Untrusted},  // top bit set, low bits "too short"
        {0x80000004u, BodyLength::Untrusted},
        {0xFFFFFFFFu, BodyLength::Untrusted},
    };
    // The cases around the limit move along with the constant, so its value is pinned here on its
    // own.
    EXPECT_EQ(max, 16u * 1024u * 1024u);
    for (const auto& c : cases)
        EXPECT_EQ(rt::frame::classify_body_length(c.length), c.kind) << c.length;
}

// --- Bodies ------------------------------------------------------------------------------

TEST(Frame, DecodeBodyIgnoresBytesAfterTheMessage)
{
    // The encoded message tells where it ends, so the four bytes after it are left unread and
    // cause no error.
    const std::string body = bytes({0x0D, 0, 0, 0}) + rt::ENSTREAM(rt::array("return", 6)) + "junk";
    const auto decoded = rt::frame::decode_body(body);
    EXPECT_TRUE(decoded.error.empty());
    EXPECT_EQ(decoded.flags, 13u);
    EXPECT_EQ(decoded.message, rt::array("return", 6));
}

TEST(Frame, DecodeBodyOfOnlyAFlagWordGivesNil)
{
    // Four bytes are the shortest body that classifies as a message. The empty message decodes to
    // nil without an error, so nil alone does not mean failure.
    const auto decoded = rt::frame::decode_body(bytes({0x05, 0, 0, 0}));
    EXPECT_TRUE(decoded.error.empty());
    EXPECT_EQ(decoded.flags, 5u);
    EXPECT_TRUE(decoded.message.is_nil());
}

TEST(Frame, DecodeBodyKeepsAMessageThatIsNoArray)
{
    // Decoding does not insist on an array, so a caller that expects a command has to check the
    // kind itself.
    const auto decoded = rt::frame::decode_body(bytes({0, 0, 0, 0}) + "N           5");
    EXPECT_TRUE(decoded.error.empty());
    EXPECT_EQ(decoded.message, Value(5));
}

TEST(Frame, DecodeBodyReportsAMessageThatBreaksADecodingLimit)
{
    std::string message;
    // 65 nested arrays, one more than the limit. The error is reported in the result and the
    // message stays nil, with no partly built arrays in it.
    for (int i = 0; i <= rt::wire::kMaxNestingDepth; ++i)
        message += "A           1";
    const auto decoded = rt::frame::decode_body(bytes({1, 0, 0, 0}) + message + "U");
    EXPECT_EQ(decoded.error, "decode: nesting deeper than 64");
    EXPECT_TRUE(decoded.message.is_nil());
}

TEST(Frame, EncodedFramesDecodeBack)
{
    // The last text is given its length, since it begins with a zero byte that would otherwise end
    // it at once.
    const std::vector<Value> messages = {
        rt::array("return", nullptr),
        rt::array("$RtcFrame", 1, "Title", rt::array(10, 20, 300, 400), true),
        rt::array(std::string("\0\r\n", 3)),
    };
    for (const Value& m : messages) {
        const std::string frame = rt::frame::encode(6, m);
        const auto decoded = rt::frame::decode_body(std::string_view(frame).substr(4));
        EXPECT_TRUE(decoded.error.empty());
        EXPECT_EQ(decoded.flags, 6u);
        EXPECT_EQ(decoded.message, m);
    }
}

}  // namespace
