#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "rtserver/support/system_time.h"

using rt::Value;

namespace {

// A SYSTEMTIME record: eight little-endian 16-bit fields.
std::string record(std::initializer_list<std::uint16_t> fields)
{
    std::string bytes;
    for (std::uint16_t f : fields) {
        // The low byte goes first whatever the host's byte order: 2007 is 0x07D7 and gives D7 07.
        bytes += static_cast<char>(f & 0xFF);
        bytes += static_cast<char>(f >> 8);
    }
    return bytes;
}

// Monday, 5 March 2007, 09:07:02.005
const std::string kMonday = record({2007, 3, 1, 5, 9, 7, 2, 5});

TEST(FormatSystemTime, UsesTheDefaultFormat)
{
    EXPECT_EQ(rt::FORMATSYSTEMTIME(kMonday), Value("2007.03.05 09:07:02"));
    EXPECT_EQ(rt::FORMATSYSTEMTIME(kMonday, 42), Value("2007.03.05 09:07:02"));
}

TEST(FormatSystemTime, ReadsLittleEndianFields)
{
    // The length is given because the zero bytes would otherwise end the text early.
    const std::string bytes("\xD7\x07\x0C\x00\x00\x00\x1F\x00\x17\x00\x3B\x00\x3A\x00\xE7\x03", 16);
    EXPECT_EQ(rt::FORMATSYSTEMTIME(bytes, "%Y-%M-%D %H:%I:%S.%L"),
              Value("2007-12-31 23:59:58.0999"));
}

TEST(FormatSystemTime, ExpandsDirectives)
{
    // Upper-case letters pad with zeros and lower-case ones do not, though %y and %Y agree. An
    // unknown directive or a lone % at the end gives nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"%d.%m", "5.3"},
        {"%D.%M", "05.03"},
        {"%L", "0005"},
        {"%l", "5"},
        {"%y/%Y", "2007/2007"},
        {"%h:%i:%s", "9:7:2"},
        {"%H:%I:%S", "09:07:02"},
        {"%W", "1dienis"},
        {"%w", "1dienis"},
        {"%q", ""},
        {"a%qb", "ab"},
        {"%%", "%"},
        {"100%%", "100%"},
        {"%%D", "%D"},
        {"%D%", "05"},
        {"%", ""},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& [format, expected] : cases)
        EXPECT_EQ(rt::FORMATSYSTEMTIME(kMonday, format), Value(expected)) << format;
}

TEST(FormatSystemTime, ReadsMissingBytesAsZero)
{
    // Three fields end before the day, so day and time read as 0.
    EXPECT_EQ(rt::FORMATSYSTEMTIME(record({2007, 3, 1})), Value("2007.03.00 00:00:00"));
    // Half a field: the low byte only.
    EXPECT_EQ(rt::FORMATSYSTEMTIME(std::string("\xD7\x07\x0B", 3), "%Y %M"), Value("2007 11"));
    EXPECT_EQ(rt::FORMATSYSTEMTIME(""), Value("0000.00.00 00:00:00"));
    EXPECT_EQ(rt::FORMATSYSTEMTIME(Value()), Value("0000.00.00 00:00:00"));
}

TEST(FormatSystemTime, IgnoresBytesBeyondTheRecord)
{
    EXPECT_EQ(rt::FORMATSYSTEMTIME(kMonday + "\x01\x02", "%L"), Value("0005"));
}

}  // namespace
