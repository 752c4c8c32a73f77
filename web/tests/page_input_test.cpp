// The page's messages as untrusted input: every kind read, and a table of hostile ones,
// each refused with its reason.

#include <gtest/gtest.h>

#include "gateway_settings.h"
#include "page_input.h"

namespace {

using namespace web;

// Parses the text and returns the command as a T. A refusal or another kind records a failure and
// returns a default T, so the caller's remaining checks still run instead of ending in a bad
// variant access.
template <class T>
T read_as(std::string_view text)
{
    auto read = parse_page_message(text);
    if (auto* refusal = std::get_if<InputRefusal>(&read)) {
        ADD_FAILURE() << text << ": " << refusal->reason;
        return {};
    }
    const auto* command = std::get_if<T>(&std::get<PageCommand>(read));
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_TRUE(command) << text << " read as " << kind_of(std::get<PageCommand>(read));
    return command ? *command : T{};
}

// An accepted message gives the marker "(accepted)". It contains none of the reasons looked for
// below, so a message accepted by mistake fails the search, and tests of acceptance can compare
// with it directly.
std::string refusal_of(std::string_view text)
{
    auto read = parse_page_message(text);
    const auto* refusal = std::get_if<InputRefusal>(&read);
    return refusal ? refusal->reason : std::string("(accepted)");
}

// Each kind is read once with its fields. In the typed text, U+00C4 becomes the single byte C4,
// while the euro sign, which Latin-1 does not have, becomes "?".
TEST(PageInput, EveryKindIsReadWithItsFields)
{
    EXPECT_EQ(read_as<Click>(R"({"kind":"click","tid":7})").tid, 7);
    // "tid" stands before "kind" here: the order of the fields must not matter.
    const auto command = read_as<MenuCommand>(R"({"tid":1,"kind":"command","command":"about"})");
    EXPECT_EQ(command.tid, 1);
    EXPECT_EQ(command.command, "about");
    // 9007199254740992 is 2^53, the end of the range in which a double holds every whole number.
    // The table below refuses 2^53 + 1, which would round to this same value if it were converted
    // to a double before the check.
    EXPECT_EQ(read_as<CloseRequest>(R"({"kind":"close","tid":9007199254740992})").tid, 9007199254740992.0);
    // Typed text goes to the server as Latin-1 bytes.
    EXPECT_EQ(read_as<TypedText>(R"({"kind":"text","tid":3,"text":"\u00c4rvid \u20ac"})").text, "\xc4rvid ?");
    const auto answer = read_as<BoxAnswer>(R"({"kind":"answer","box":2,"button":6})");
    EXPECT_EQ(answer.box, 2u);
    EXPECT_EQ(answer.button, 6);
    // The button of "endRun" is optional, so its absence has to stay distinguishable from a value.
    // It may also be 12, which "answer" refuses.
    EXPECT_FALSE(read_as<RunEnd>(R"({"kind":"endRun","run":4})").button);
    EXPECT_EQ(read_as<RunEnd>(R"({"kind":"endRun","run":4,"button":12})").button, 12.0);
}

// Some rows fix which check comes first. The 20000 brackets are refused for their length and not
// as bad JSON, and the deeply nested "x" for its depth and not as an unknown field. 1e400 does not
// fit a double and fails as JSON, while 1e300 does fit and fails as a tid. Button 4294967302 is
// 2^32 + 6, which cut to 32 bits would pass as the valid button 6.
TEST(PageInput, HostileMessagesAreRefusedWithTheirReason)
{
    const struct {
        // A std::string, since some rows are put together at run time around a long run of
        // characters.
        std::string text;
        std::string reason;  // a part of the refusal's reason
    } cases[] = {
        {"", "not JSON"},
        {"{\"kind\":\"click\",\"tid\":1", "not JSON"},
        {"{\"kind\":\"click\",\"tid\":1}{}", "not JSON"},
        {"{\"kind\":\"text\",\"tid\":1,\"text\":\"\xff\xfe\"}", "not UTF-8"},
        {R"({"kind":"text","tid":1,"text":"\ud800"})", "not UTF-8"},
        {"[\"click\", 1]", "not a JSON object"},
        {"\"click\"", "not a JSON object"},
        {"null", "not a JSON object"},
        {"{}", "no \"kind\""},
        {R"({"kind":1,"tid":1})", "no \"kind\""},
        {R"({"kind":"Click","tid":1})", "unknown kind"},
        {R"({"kind":"lclick","tid":1})", "unknown kind"},
        {R"({"kind":"snapshot"})", "unknown kind"},
        {R"({"kind":"click"})", "\"tid\" is missing"},
        {R"({"kind":"click","tid":"1"})", "\"tid\" must be a whole number from 1"},
        {R"({"kind":"click","tid":null})", "\"tid\" must be a whole number"},
        {R"({"kind":"click","tid":true})", "\"tid\" must be a whole number"},
        {R"({"kind":"click","tid":[1]})", "\"tid\" must be a whole number"},
        {R"({"kind":"click","tid":1.5})", "\"tid\" must be a whole number"},
        {R"({"kind":"click","tid":1.0})", "\"tid\" must be a whole number"},
        {R"({"kind":"click","tid":0})", "\"tid\" must be a whole number from 1"},
        {R"({"kind":"click","tid":-3})", "\"tid\" must be a whole number"},
        {R"({"kind":"click","tid":1e300})", "\"tid\" must be a whole number"},
        {R"({"kind":"click","tid":1e400})", "not JSON"},
        {R"({"kind":"click","tid":9007199254740993})", "\"tid\" must be a whole number"},
        {R"({"kind":"click","tid":18446744073709551616})", "\"tid\" must be a whole number"},
        {R"({"kind":"click","tid":99999999999999999999999999})", "\"tid\" must be a whole number"},
        {R"({"kind":"click","tid":1,"x":2})", "a field that this kind does not have"},
        {R"({"kind":"click","tid":1,"command":"about"})", "a field that this kind does not have"},
        {R"({"kind":"command","tid":1})", "\"command\" is missing"},
        {R"({"kind":"command","tid":1,"command":["about"]})", "\"command\" must be a string"},
        {R"({"kind":"text","tid":1,"text":5})", "\"text\" must be a string"},
        {R"({"kind":"answer","box":1})", "\"button\" is missing"},
        {R"({"kind":"answer","box":1,"button":0})", "\"button\" must be a whole number from 1 to 11"},
        {R"({"kind":"answer","box":1,"button":12})", "\"button\" must be a whole number from 1 to 11"},
        {R"({"kind":"answer","box":1,"button":4294967302})", "\"button\" must be a whole number"},
        {R"({"kind":"answer","box":0,"button":1})", "\"box\" must be a whole number from 1"},
        {R"({"kind":"endRun"})", "\"run\" is missing"},
        {R"({"kind":"endRun","run":1,"button":"OK"})", "\"button\" must be a whole number"},
        {R"({"kind":"click","tid":1,"x":[[[[[1]]]]]})", "nested deeper than 4"},
        {std::string(20000, '['), "longer than 8192 bytes"},
        {R"({"kind":"text","tid":1,"text":")" + std::string(kMaxTypedTextBytes + 1, 'a') + "\"}",
         "\"text\" is longer than 4096 bytes"},
        {R"({"kind":"command","tid":1,"command":")" + std::string(kMaxCommandBytes + 1, 'a') + "\"}",
         "\"command\" is longer than 1024 bytes"},
    };
    // Each row is checked even after one has failed. The failure text shows only the first 80
    // bytes of the message, as some rows are thousands of bytes long.
    for (const auto& c : cases) {
        const std::string reason = refusal_of(c.text);
        EXPECT_NE(reason.find(c.reason), std::string::npos)
            << c.text.substr(0, 80) << "\n  refused with: " << reason << "\n  expected: " << c.reason;
    }
}

TEST(PageInput, ARefusalNamesTheKindOnlyWhenItWasKnownAndNeverEchoesThePage)
{
    // std::get throws when the message was accepted, which fails the test. The kind is known here
    // and only the tid is bad, so `of` carries it.
    auto known = std::get<InputRefusal>(parse_page_message(R"({"kind":"click","tid":0})"));
    EXPECT_EQ(known.of, "click");
    // An unknown kind is text of the page's choosing, so it may appear neither in `of` nor in the
    // reason. The same holds for the unknown field name below.
    auto unknown = std::get<InputRefusal>(parse_page_message(R"({"kind":"<script>","tid":1})"));
    EXPECT_EQ(unknown.of, "");
    EXPECT_EQ(unknown.reason.find("script"), std::string::npos) << unknown.reason;
    auto field = std::get<InputRefusal>(parse_page_message(R"({"kind":"click","tid":1,"<b>":1})"));
    EXPECT_EQ(field.reason.find("<b>"), std::string::npos) << field.reason;
}

TEST(PageInput, EachLengthLimitTakesItsLimitAndRefusesOneByteMore)
{
    // A message of exactly the limit, padded with the spaces JSON allows.
    const std::string body = R"({"kind":"click","tid":1})";
    // The body is 24 bytes, so for a limit of 8192 this adds 8168 spaces. They count towards the
    // length though they mean nothing in JSON.
    std::string at_limit = body + std::string(kMaxPageMessageBytes - body.size(), ' ');
    ASSERT_EQ(at_limit.size(), kMaxPageMessageBytes);
    EXPECT_EQ(refusal_of(at_limit), "(accepted)");
    EXPECT_NE(refusal_of(at_limit + " ").find("longer than"), std::string::npos);

    // Even with one byte too many, about 4100 bytes in all, the message stays below the limit for
    // a whole message. "longer than" can therefore only come from the limit on the text.
    const auto text = [](std::size_t n) {
        return R"({"kind":"text","tid":1,"text":")" + std::string(n, 'x') + "\"}";
    };
    EXPECT_EQ(refusal_of(text(kMaxTypedTextBytes)), "(accepted)");
    EXPECT_NE(refusal_of(text(kMaxTypedTextBytes + 1)).find("longer than"), std::string::npos);
    // The limit counts bytes of UTF-8, not characters: 2048 two-byte characters fill it.
    std::string umlauts;
    // Each pass adds one character of two bytes, so 2048 passes give 4096 bytes. The extra "a"
    // below makes 4097 bytes but only 2049 characters.
    for (std::size_t i = 0; i < kMaxTypedTextBytes / 2; ++i)
        umlauts += "\xc3\xa4";
    EXPECT_EQ(refusal_of(R"({"kind":"text","tid":1,"text":")" + umlauts + "\"}"), "(accepted)");
    EXPECT_NE(refusal_of(R"({"kind":"text","tid":1,"text":")" + umlauts + "a\"}").find("longer than"),
              std::string::npos);
}

TEST(PageInput, NestingIsTakenToItsLimitAndRefusedOneDeeper)
{
    // The message itself is the first level.
    EXPECT_EQ(refusal_of(R"({"kind":"click","tid":1,"x":[[[]]]})").find("nested"), std::string::npos);
    // The object and four arrays make five levels, one too many. The message above has four and is
    // still refused, but for its unknown field "x", which is why only the word "nested" is looked
    // for.
    EXPECT_NE(refusal_of(R"({"kind":"click","tid":1,"x":[[[[]]]]})").find("nested deeper"), std::string::npos);
}

}  // namespace
