// Texts between the server's single bytes and the page's UTF-8.

#include <gtest/gtest.h>

#include "latin1_text.h"
#include "tree_json.h"

namespace {

TEST(Latin1Text, EveryByteOfTheServerBecomesItsLatin1CharacterAndComesBackTheSame)
{
    std::string all;
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const std::string utf8 = web::latin1_to_utf8(all);
    EXPECT_EQ(web::latin1_to_utf8("Caf\xe9"), "Caf\xc3\xa9");
    EXPECT_EQ(web::utf8_to_latin1(utf8), all);
}

TEST(Latin1Text, CharactersOutsideLatin1AndBrokenSequencesBecomeQuestionMarks)
{
    const struct {
        const char* utf8;
        const char* latin1;
    } cases[] = {
        {"\xc3\x84rvid", "\xc4rvid"},   // Ä
        {"\xe2\x82\xac 5", "? 5"},       // the euro sign, three bytes
        {"\xf0\x9f\x98\x80!", "?!"},     // an emoji, four bytes
        {"a\x80z", "a?z"},               // a stray continuation byte
        {"\xc3", "?"},                   // a sequence cut off at the end
    };
    for (const auto& c : cases)
        EXPECT_EQ(web::utf8_to_latin1(c.utf8), c.latin1) << c.utf8;
}

// A byte that is not UTF-8 in a message for the page is replaced, not thrown: a throw
// would end the gateway's one thread.
TEST(Latin1Text, AMessageWithABrokenSequenceStillGoesToThePage)
{
    const web::Json message = {{"kind", "problem"}, {"text", std::string("Caf\xe9")}};
    std::string text;
    ASSERT_NO_THROW(text = web::message_text(message));
    EXPECT_EQ(text, "{\"kind\":\"problem\",\"text\":\"Caf\xef\xbf\xbd\"}");
}

}  // namespace
