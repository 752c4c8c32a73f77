// The session table: tokens, the grace period, takeover and the bound, with the test's
// own clock.

#include <gtest/gtest.h>

#include <bit>
#include <set>

#include "session_table.h"

namespace {

using namespace web;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The clock's epoch. Times are passed to the table as offsets from it, so a test of a minute's
// grace does not wait a minute.
const Clock::time_point t0{};

// Checks the form of 2000 tokens (64 digits of 4 bits are 256 bits), that no two are equal, and
// that bits and digits are spread evenly.
TEST(SessionToken, Is256RandomBitsAsLowercaseHexThatNeverRepeat)
{
    constexpr int kTokens = 2000;
    std::set<std::string> seen;
    std::size_t ones = 0;
    std::array<std::size_t, 16> digits{};
    for (int i = 0; i < kTokens; ++i) {
        const SessionToken token = SessionToken::generate();
        const std::string& text = token.secret();
        ASSERT_EQ(text.size(), 64u);
        for (const char c : text) {
            ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << text;
            // The assertion above leaves only 0-9 and a-f, so one comparison tells them apart: 'b'
            // gives 11, which is 1011 in binary and adds 3 to `ones`.
            const int value = c <= '9' ? c - '0' : c - 'a' + 10;
            ones += std::popcount(static_cast<unsigned>(value));
            ++digits[value];
        }
        EXPECT_TRUE(seen.insert(text).second) << "a token came twice";
    }
    // Random bits: half of them set, every digit about as often as the others. The bounds
    // are many standard deviations wide (one is 0.0007, and 1.1 % of a digit's count).
    const double bits = kTokens * 256.0;
    // Of 512,000 bits, between 49.5 % and 50.5 % must be set.
    EXPECT_NEAR(ones / bits, 0.5, 0.005);
    // 2000 tokens of 64 digits over 16 values make 8000 of each expected, and 7200 to 8800 pass.
    const double per_digit = kTokens * 64.0 / 16;
    for (int d = 0; d < 16; ++d)
        EXPECT_NEAR(digits[d], per_digit, per_digit * 0.1) << "digit " << d;
}

// A token's text parses back to an equal token, while a wrong length, a wrong character or upper
// case is refused.
TEST(SessionToken, OnlyTheFormOfATokenIsReadAndTheRedactedFormHidesIt)
{
    const SessionToken token = SessionToken::generate();
    const std::optional<SessionToken> again = SessionToken::parse(token.secret());
    ASSERT_TRUE(again);
    EXPECT_TRUE(*again == token);
    EXPECT_FALSE(SessionToken::generate() == token);
    std::string upper = token.secret();
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // In order: nothing, 63 digits, 65 digits, a letter past f, then a space and a NUL as the 64th
    // character, which a check of the length alone would let through, and capitals.
    for (const std::string& bad : {std::string(), token.secret().substr(1), token.secret() + "0",
                                   std::string(64, 'g'), std::string(63, '0') + " ",
                                   std::string(63, '0') + '\0', std::string(64, 'A')}) {
        EXPECT_FALSE(SessionToken::parse(bad)) << bad;
    }
    // A token that happens to have no letters is unchanged by toupper and would rightly parse, so
    // the check is made only when the two differ.
    if (upper != token.secret()) {
        EXPECT_FALSE(SessionToken::parse(upper));
    }

    const std::string redacted = token.redacted();
    EXPECT_EQ(redacted, token.secret().substr(0, SessionToken::kRedactedDigits) + "...");
    // One digit more than the redacted form may show must not be found in it.
    EXPECT_EQ(redacted.find(token.secret().substr(0, SessionToken::kRedactedDigits + 1)), std::string::npos);
}

// A table of at most three sessions with the other settings at their defaults, the grace period
// among them.
class Sessions : public ::testing::Test {
protected:
    GatewaySettings settings() const
    {
        GatewaySettings s;
        s.max_sessions = 3;
        return s;
    }
    SessionTable table{settings()};
};

// The grace period runs from the detach, not from the opening: the session opened at t0 and
// detached at 5 s is due at 5 s plus the period.
TEST_F(Sessions, ADetachedSessionLastsTheGracePeriodAndNotAMomentLonger)
{
    const auto a = table.open(1, t0);
    const auto b = table.open(2, t0);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->id, b->id);
    // With both sessions attached there is no deadline to report.
    EXPECT_FALSE(table.next_expiry());
    const Clock::time_point left = t0 + seconds(5);
    EXPECT_TRUE(table.detach(a->id, 1, left));
    EXPECT_EQ(table.next_expiry(), left + kDefaultGracePeriod);
    EXPECT_FALSE(table.state(a->id)->attachment);

    // The two calls bracket the deadline: a millisecond before it nothing goes, and exactly on it
    // the session does. expire returns the ids it removed.
    EXPECT_TRUE(table.expire(left + kDefaultGracePeriod - milliseconds(1)).empty());
    EXPECT_EQ(table.expire(left + kDefaultGracePeriod), std::vector<SessionId>{a->id});
    EXPECT_FALSE(table.state(a->id));
    EXPECT_EQ(table.attach(a->token.secret(), 3, left + kDefaultGracePeriod).outcome,
              SessionTable::Outcome::Unknown) << "an expired token is gone for good";
    // The attached one never expires.
    EXPECT_TRUE(table.expire(t0 + std::chrono::hours(24)).empty());
    EXPECT_EQ(table.size(), 1u);
}

// The times suit a grace period of 60 seconds: back at 59 s is in time, and after the detach at
// 120 s the session is there at 179 s and gone at 180 s.
TEST_F(Sessions, APageThatComesBackInTimeHasItsSessionAndTheGraceStartsAnewNextTime)
{
    const auto opened = table.open(1, t0);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(table.detach(opened->id, 1, t0));
    const auto back = table.attach(opened->token.secret(), 2, t0 + seconds(59));
    EXPECT_EQ(back.outcome, SessionTable::Outcome::Attached);
    EXPECT_EQ(back.id, opened->id);
    EXPECT_EQ(table.state(opened->id)->attachment, 2u);
    // The first detach's deadline has passed by now; attaching cancelled it.
    EXPECT_TRUE(table.expire(t0 + seconds(120)).empty());
    ASSERT_TRUE(table.detach(opened->id, 2, t0 + seconds(120)));
    EXPECT_TRUE(table.expire(t0 + seconds(179)).empty());
    EXPECT_EQ(table.expire(t0 + seconds(180)).size(), 1u);
}

// A session has one attachment at a time. Attaching with another id replaces it and reports the
// old one in `previous`, so that the caller can tell which page lost the session.
TEST_F(Sessions, ASecondPageWithTheTokenTakesTheSessionOverAndTheFirstOnesCloseDoesNotDetachIt)
{
    const auto opened = table.open(1, t0);
    ASSERT_TRUE(opened);
    const auto second = table.attach(opened->token.secret(), 2, t0);
    EXPECT_EQ(second.outcome, SessionTable::Outcome::TookOver);
    EXPECT_EQ(second.previous, 1u);
    // The first page's WebSocket closes after that: the session stays with the second.
    EXPECT_FALSE(table.detach(opened->id, 1, t0 + seconds(1)));
    EXPECT_EQ(table.state(opened->id)->attachment, 2u);
    EXPECT_TRUE(table.expire(t0 + seconds(3600)).empty());
    // The same page presenting its token again takes nothing over.
    EXPECT_EQ(table.attach(opened->token.secret(), 2, t0).outcome, SessionTable::Outcome::Attached);
}

TEST_F(Sessions, TokensThatNoSessionHasAreUnknown)
{
    const auto opened = table.open(1, t0);
    ASSERT_TRUE(opened);
    std::string near = opened->token.secret();
    // Swaps the last digit for another valid one, so the text still has a token's form and only
    // the lookup can turn it down.
    near.back() = near.back() == '0' ? '1' : '0';
    for (const std::string& token : {std::string(), near, opened->token.secret().substr(0, 32),
                                     SessionToken::generate().secret(), std::string(100000, 'a')}) {
        EXPECT_EQ(table.attach(token, 9, t0).outcome, SessionTable::Outcome::Unknown);
    }
    EXPECT_EQ(table.state(opened->id)->attachment, 1u) << "a wrong token changes nothing";
}

// Three places: a, b and the detached c fill them, closing b makes room for d, and only the expiry
// of c makes room for the fifth page.
TEST_F(Sessions, TheTableHoldsItsBoundOfSessionsDetachedOnesIncluded)
{
    const auto a = table.open(1, t0);
    const auto b = table.open(2, t0);
    const auto c = table.open(3, t0);
    ASSERT_TRUE(a && b && c);
    ASSERT_TRUE(table.detach(c->id, 3, t0));
    EXPECT_FALSE(table.open(4, t0)) << "three sessions are the bound";
    EXPECT_TRUE(table.close(b->id));
    // Closing a session that is already gone returns false and frees no second place.
    EXPECT_FALSE(table.close(b->id));
    const auto d = table.open(4, t0);
    ASSERT_TRUE(d);
    EXPECT_FALSE(table.open(5, t0));
    EXPECT_EQ(table.expire(t0 + kDefaultGracePeriod), std::vector<SessionId>{c->id});
    EXPECT_TRUE(table.open(5, t0 + kDefaultGracePeriod));
}

// A table with the bounds per source address small enough to see.
class SessionsPerSource : public ::testing::Test {
protected:
    // Three sessions per address, two at once and then one a second. The total of 100 is far
    // enough off that a refusal here comes from the address's own bounds.
    static GatewaySettings settings()
    {
        GatewaySettings s;
        s.max_sessions = 100;
        s.max_sessions_per_source = 3;
        s.new_session_burst = 2;
        s.new_sessions_per_second = 1;
        return s;
    }
    // The session opened, or the refusal.
    std::variant<SessionTable::Opened, SessionTable::Refusal> open(const std::string& source, Clock::time_point now)
    {
        // The number moves on even when the open is refused, so next_attachment - 1 is the one
        // used last.
        return table.open(next_attachment++, source, now);
    }
    static bool opened(const std::variant<SessionTable::Opened, SessionTable::Refusal>& result)
    {
        return std::holds_alternative<SessionTable::Opened>(result);
    }
    static SessionId id_of(const std::variant<SessionTable::Opened, SessionTable::Refusal>& result)
    {
        return std::get<SessionTable::Opened>(result).id;
    }

    SessionTable table{settings()};
    AttachmentId next_attachment = 1;
};

// Address a spends its burst of two at t0, has less than one opening back at 999 ms and a whole
// one at 1 s. That third session also brings it to its limit of three.
TEST_F(SessionsPerSource, AnAddressOpensABurstThenAtItsRateAndARefusalTakesNothing)
{
    using Refusal = SessionTable::Refusal;
    EXPECT_TRUE(opened(open("a", t0)));
    EXPECT_TRUE(opened(open("a", t0)));
    EXPECT_EQ(std::get<Refusal>(open("a", t0)), Refusal::SourceTooFast);
    EXPECT_EQ(std::get<Refusal>(open("a", t0 + milliseconds(999))), Refusal::SourceTooFast);
    EXPECT_TRUE(opened(open("b", t0))) << "another address has a bucket of its own";
    EXPECT_TRUE(opened(open("a", t0 + seconds(1))));
    // At its bound at once, the refusal takes nothing from its bucket.
    EXPECT_EQ(std::get<Refusal>(open("a", t0 + seconds(10))), Refusal::SourceFull);
    EXPECT_EQ(table.from_source("a"), 3u);
    const auto first = table.open(100, "c", t0);
    ASSERT_TRUE(opened(first));
    EXPECT_TRUE(table.close(id_of(first)));
    EXPECT_EQ(table.from_source("c"), 0u);
}

TEST_F(SessionsPerSource, SessionsThatEndOrExpireGiveTheirAddressItsPlacesBackAndComingBackIsNoNewSession)
{
    std::vector<SessionId> ids;
    for (int i = 0; i < 3; ++i) {
        // Two seconds between opens give back more than the one opening each takes, so the rate
        // does not get in the way.
        const auto result = open("a", t0 + seconds(2 * i));
        ASSERT_TRUE(opened(result)) << i;
        ids.push_back(id_of(result));
    }
    // Detached, a session still counts; its page comes back as often as it likes.
    ASSERT_TRUE(table.detach(ids[0], 1, t0 + seconds(10)));
    // The detached session still fills the third place.
    EXPECT_FALSE(opened(open("a", t0 + seconds(10))));
    EXPECT_EQ(table.expire(t0 + seconds(10) + kDefaultGracePeriod), std::vector<SessionId>{ids[0]});
    EXPECT_TRUE(table.close(ids[1]));
    // One expired and one closed leave one of three, so at 100 s two more fit and the next is
    // refused.
    EXPECT_EQ(table.from_source("a"), 1u);
    EXPECT_TRUE(opened(open("a", t0 + seconds(100))));
    EXPECT_TRUE(opened(open("a", t0 + seconds(100))));
    EXPECT_FALSE(opened(open("a", t0 + seconds(100))));
}

// The clock stands at t0 throughout, so nothing is refilled: if any of the ten returns took an
// opening, the last open would fail.
TEST_F(SessionsPerSource, ThePageThatComesBackTakesNothingFromItsAddresssBucket)
{
    const auto result = open("a", t0);
    ASSERT_TRUE(opened(result));
    const auto& session = std::get<SessionTable::Opened>(result);
    for (int i = 0; i < 10; ++i) {
        // Detaches the attachment made last: 1 from the open, then 2, 3 and so on from the loop's
        // own attach calls.
        ASSERT_TRUE(table.detach(session.id, next_attachment - 1, t0));
        EXPECT_EQ(table.attach(session.token.secret(), next_attachment++, t0).outcome,
                  SessionTable::Outcome::Attached);
    }
    EXPECT_TRUE(opened(open("a", t0))) << "the burst's second is still there";
}

// Each address opens one session, 100 addresses more than there may be buckets. Every open
// succeeds all the same, and only the number of buckets stops at the bound.
TEST(SessionSources, TheBucketsOfManyAddressesAreBoundedAndAFullOneGoes)
{
    GatewaySettings settings;
    settings.max_sessions = 1000000;
    settings.new_session_burst = 2;
    settings.new_sessions_per_second = 1;
    SessionTable table(settings);
    const auto opened = [](const auto& result) { return std::holds_alternative<SessionTable::Opened>(result); };
    for (std::size_t i = 0; i < kMaxSourceBuckets + 100; ++i)
        ASSERT_TRUE(opened(table.open(i, "10.0." + std::to_string(i), t0))) << i;
    EXPECT_EQ(table.source_buckets(), kMaxSourceBuckets);
    // Each bucket is full again two seconds on: the next open leaves only its own.
    EXPECT_TRUE(opened(table.open(1, "192.0.2.1", t0 + seconds(2))));
    EXPECT_EQ(table.source_buckets(), 1u);
}

// A note carries the session's id and the redacted token, enough to tell sessions apart without
// giving the token that attaches to one.
TEST_F(Sessions, NotesNameASessionWithoutItsToken)
{
    const auto opened = table.open(1, t0);
    ASSERT_TRUE(opened);
    const std::string note = table.note_name(opened->id);
    EXPECT_EQ(note, "session " + std::to_string(opened->id) + " (" + opened->token.redacted() + ")");
    EXPECT_EQ(note.find(opened->token.secret()), std::string::npos);
}

}  // namespace
