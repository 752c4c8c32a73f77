/*
 * Checks what reaches stderr when notes are written, and how values are turned into text of
 * limited length. Notes are grouped by component and by the start of their text: the first few of
 * a group are written in full, the rest are only counted, and flush_notes writes the counts. Each
 * of those tests therefore captures stderr, writes its notes and flushes before it reads the
 * capture. The prefix tests compare the limited text with the full debug_text, so they do not
 * depend on how a value is spelled out.
 */
#include "runtime/diagnostics.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using rt::Value;

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int count_of(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Each test uses a component of its own: the counts are kept for the whole process.
TEST(Notes, AFloodOfOneKindWritesTheFirstFewAndThenOneCount)
{
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 4800; ++i)
        rt::note("flood", "event \"lclick\" refused: " + std::to_string(i) + " levels");
    rt::flush_notes();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "flood: event \"lclick\" refused: "), rt::kNotesShownPerSecond) << err;
    EXPECT_NE(err.find("flood: event \"lclick\" refused: 0 levels\n"), std::string::npos) << err;
    EXPECT_NE(err.find("flood: " + std::to_string(4800 - rt::kNotesShownPerSecond) +
                       " more notes like \"event \" in 1 s\n"),
              std::string::npos)
        << err;
    // One line for each note shown and one for the count, so nothing else was written.
    EXPECT_EQ(count_of(err, "\n"), rt::kNotesShownPerSecond + 1) << err;
}

// Both the component and the text before the first varying part set a kind apart. The loop feeds
// three kinds with 20 notes each; 5 of each are shown and 15 are left for its count.
TEST(Notes, KindsAreCountedApart)
{
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 20; ++i) {
        rt::note("kinds", "dropped a frame of " + std::to_string(i) + " bytes");
        rt::note("kinds", "element " + std::to_string(i) + " names TID 7");
        rt::note("other kinds", "dropped a frame of " + std::to_string(i) + " bytes");
    }
    rt::flush_notes();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Twice the limit, because this text is also found inside the lines that begin with "other
    // kinds: ". The count of "dropped a frame of " is found twice for the same reason.
    EXPECT_EQ(count_of(err, "kinds: dropped a frame of "), 2 * rt::kNotesShownPerSecond) << err;
    EXPECT_EQ(count_of(err, "kinds: element "), rt::kNotesShownPerSecond) << err;
    EXPECT_EQ(count_of(err, "kinds: 15 more notes like \"dropped a frame of \""), 2) << err;
    EXPECT_EQ(count_of(err, "kinds: 15 more notes like \"element \""), 1) << err;
}

// Two equal notes are both written: repetition alone holds nothing back, and the flush adds no
// line when no note was left out.
TEST(Notes, AFewNotesAreWrittenWholeAndNothingIsCounted)
{
    ::testing::internal::CaptureStderr();
    rt::note("few", "session ended: receive failed");
    rt::note("few", "session ended: receive failed");
    rt::flush_notes();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "few: session ended: receive failed\nfew: session ended: receive failed\n");
}

TEST(DebugTextPrefix, ShortValuesAreWrittenWhole)
{
    const Value value = rt::array("Show", 5, true, nullptr, rt::array("inner"));
    EXPECT_EQ(rt::debug_text_prefix(value, 80), rt::debug_text(value));
    // A limit equal to the length of the text is still enough: nothing is cut and no dots are
    // added.
    EXPECT_EQ(rt::debug_text_prefix(value, rt::debug_text(value).size()), rt::debug_text(value));
}

TEST(DebugTextPrefix, LongValuesAreCutAtTheLimit)
{
    const Value long_string(std::string(100000, 's'));
    rt::Array many(100000);
    const Value long_array{many};
    const struct {
        const char* what;
        Value value;
    } cases[] = {
        {"a long string", long_string},
        {"a long array", long_array},
        {"a long string inside an array", rt::array("name", long_string, 5)},
    };
    for (const auto& c : cases) {
        const std::string text = rt::debug_text_prefix(c.value, 80);
        // 80 characters of text and the three dots, which come on top of the limit.
        EXPECT_EQ(text.size(), 83u) << c.what;
        EXPECT_EQ(text, rt::debug_text(c.value).substr(0, 80) + "...") << c.what;
    }
}

}  // namespace
