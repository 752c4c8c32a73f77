// The SMTP reply reader decides without I/O when a reply is whole: fed at once or byte by
// byte, the same bytes give the same reply.

#include "support/smtp_reply_reader.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using rt::support::kMaxSmtpReplyBytes;
using rt::support::SmtpReplyReader;
using State = SmtpReplyReader::State;

// Both feeding helpers return this, so one expected row can be held against either way of feeding.
struct Outcome {
    State state;
    std::string reply;
};

Outcome feed_whole(const std::string& bytes)
{
    SmtpReplyReader reader;
    reader.feed(bytes);
    return {reader.state(), reader.reply()};
}

// Every byte is a feed call of its own, so the code, the CR and the LF arrive in separate calls
// and the reader has to keep its place in the line between them. Building each piece with a length
// of 1 also carries a NUL byte through, which a C string would lose.
Outcome feed_byte_by_byte(const std::string& bytes)
{
    SmtpReplyReader reader;
    for (const char byte : bytes)
        reader.feed(std::string(1, byte));
    return {reader.state(), reader.reply()};
}

struct Case {
    const char* name;
    std::string bytes;
    State state;
    std::string reply;  // what the reader holds at the end
};

// A line continues the reply only when its fourth character is '-'. In "25-0 x" that character is
// '0', so the line is final although a dash stands third. A line ends at LF, with or without CR
// before it, and a CR alone ends nothing. Incomplete rows still expect the bytes received so far.
// The last row gives its length, 9, because the text contains a NUL.
const Case kCases[] = {
    {"one line", "220 ready\r\n", State::Complete, "220 ready\r\n"},
    {"continued lines then the final one", "250-first\r\n250-second\r\n250 last\r\n",
     State::Complete, "250-first\r\n250-second\r\n250 last\r\n"},
    {"a bare line feed ends a line", "250-a\n250 b\n", State::Complete, "250-a\n250 b\n"},
    {"a code alone is a final line", "250\r\n", State::Complete, "250\r\n"},
    {"a short line is a final line", "25\r\n", State::Complete, "25\r\n"},
    {"an empty line is a final line", "\r\n", State::Complete, "\r\n"},
    {"only the fourth character counts", "25-0 x\r\n250 ok\r\n", State::Complete,
     "25-0 x\r\n"},
    {"a reply that is no SMTP is still one reply", "hello there\r\n", State::Complete,
     "hello there\r\n"},
    {"bytes after the final line are not taken", "250 ok\r\n221 bye\r\n", State::Complete,
     "250 ok\r\n"},
    {"nothing yet", "", State::Incomplete, ""},
    {"a final line without its line end", "250 ok", State::Incomplete, "250 ok"},
    {"a final line ended by CR alone", "250 ok\r", State::Incomplete, "250 ok\r"},
    {"only continued lines", "250-a\r\n250-b\r\n", State::Incomplete, "250-a\r\n250-b\r\n"},
    {"eight-bit and NUL bytes pass", std::string("550 \xf0\x00\xff\r\n", 9), State::Complete,
     std::string("550 \xf0\x00\xff\r\n", 9)},
};

TEST(SmtpReplyReader, GivesTheSameOutcomeWholeAndByteByByte)
{
    for (const Case& c : kCases) {
        for (const Outcome& got : {feed_whole(c.bytes), feed_byte_by_byte(c.bytes)}) {
            EXPECT_EQ(got.state, c.state) << c.name;
            EXPECT_EQ(got.reply, c.reply) << c.name;
        }
    }
}

// Complete is a final state: a later feed reports it again and leaves the stored reply alone.
TEST(SmtpReplyReader, TakesNothingOnceComplete)
{
    SmtpReplyReader reader;
    EXPECT_EQ(reader.feed("250 ok\r\n"), State::Complete);
    EXPECT_EQ(reader.feed("more\r\n"), State::Complete);
    EXPECT_EQ(reader.reply(), "250 ok\r\n");
}

// "250-" lines padded so that the whole text is exactly `size` bytes, without a final line.
std::string continued_lines(std::size_t size)
{
    // Each full line is 4 + 94 + 2 = 100 bytes, and the last one takes what remains. For 250 bytes
    // that is two full lines and one of 4 + 44 + 2. The remainder of size divided by 100 must be
    // at least 6, or the unsigned subtraction below wraps around.
    std::string out;
    while (out.size() + 100 <= size)
        out += "250-" + std::string(94, 'x') + "\r\n";
    out += "250-" + std::string(size - out.size() - 6, 'y') + "\r\n";
    return out;
}

TEST(SmtpReplyReader, TakesAReplyOfTheLimitAndRefusesOneByteMore)
{
    // The 8 bytes left free are exactly the length of "250 ok\r\n".
    const std::string body = continued_lines(kMaxSmtpReplyBytes - 8);
    const std::string at_limit = body + "250 ok\r\n";
    ASSERT_EQ(at_limit.size(), kMaxSmtpReplyBytes);
    for (const Outcome& got : {feed_whole(at_limit), feed_byte_by_byte(at_limit)}) {
        EXPECT_EQ(got.state, State::Complete);
        EXPECT_EQ(got.reply, at_limit);
    }

    // The added '!' pushes only the closing LF past the limit. The reader keeps the bytes up to
    // the limit and reports TooLong, not Complete.
    const std::string past_limit = body + "250 ok!\r\n";
    for (const Outcome& got : {feed_whole(past_limit), feed_byte_by_byte(past_limit)}) {
        EXPECT_EQ(got.state, State::TooLong);
        EXPECT_EQ(got.reply.size(), kMaxSmtpReplyBytes);
    }
}

TEST(SmtpReplyReader, RefusesEndlessContinuationAndTakesNothingAfter)
{
    SmtpReplyReader reader;
    // Reaching the limit is not yet an error; the next byte is what makes the reply too long.
    EXPECT_EQ(reader.feed(continued_lines(kMaxSmtpReplyBytes)), State::Incomplete);
    EXPECT_EQ(reader.feed("2"), State::TooLong);
    // With the "2" before it this would read as a final line, but TooLong is as lasting as
    // Complete.
    EXPECT_EQ(reader.feed("50 ok\r\n"), State::TooLong);
    EXPECT_EQ(reader.reply().size(), kMaxSmtpReplyBytes);
}

}  // namespace
