// ERRDESCCODE and ERRDESCOSCODE: the texts of generic and system error codes.

#include <gtest/gtest.h>

#include <utility>

#include "rtserver/support/error_codes.h"

namespace {

namespace support = rt::support;

TEST(ErrDescCode, NamesTheGenericCodesThatHaveNames)
{
    // The empty names cover the gaps between named codes, both ends of the range, and numbers that
    // are no code: 1.5 is not cut or rounded to a neighbour such as EG_ARG.
    const std::pair<double, const char*> cases[] = {
        {1, "EG_ARG"},        {2, "EG_BOUND"},      {5, "EG_ZERODIV"},     {8, "EG_COMPLEXITY"},
        {11, "EG_MEM"},       {18, "EG_DUPALIAS"},  {20, "EG_CREATE"},     {25, "EG_PRINT"},
        {30, "EG_UNSUPPORTED"}, {35, "EG_NOTABLE"}, {40, "EG_APPENDLOCK"}, {41, "EG_LOCK"},
        {0, ""},  {9, ""},  {10, ""}, {19, ""}, {26, ""}, {27, ""}, {28, ""}, {29, ""},
        {42, ""}, {-1, ""}, {1.5, ""},
    };
    // Printing the code tells which row failed, since all rows share this one check.
    for (const auto& [code, name] : cases)
        EXPECT_EQ(support::ERRDESCCODE(code), name) << code;
}

TEST(ErrDescOsCode, GivesTheMessageOfASystemCode)
{
    // The empty rows sit just outside the runs of known codes, such as 14, 37, 49 and 73, where a
    // wrong bound would show. The sign counts too: 32 is a sharing violation, but -32 has no text.
    const std::pair<double, const char*> cases[] = {
        {1, "Invalid FUNC number"}, {13, "Invalid data"},        {15, "Invalid drive was specified"},
        {32, "Sharing violation"},  {36, "Sharing buffer overflow"},
        {50, "Network request not supported"},                  {65, "Access denied"},
        {72, "Print or disk redirection paused"},               {80, "File already exists"},
        {82, "Cannot make directory entry"},                    {88, "Network device fault"},
        {0, ""}, {14, ""}, {37, ""}, {40, ""}, {49, ""}, {73, ""}, {79, ""}, {81, ""}, {89, ""},
        {-32, ""},
    };
    for (const auto& [code, message] : cases)
        EXPECT_EQ(support::ERRDESCOSCODE(code), message) << code;
}

}  // namespace
