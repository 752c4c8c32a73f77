// The entry's reading of its port argument.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "session/session_loop.h"

namespace {

TEST(PortArgument, TheNumberAtTheStartOfTheTextOr9215)
{
    const struct {
        std::optional<std::string> argument;
        double port;
    } cases[] = {
        {std::nullopt, 9215}, {"0", 9215},      {"-5", 9215},        {"abc", 9215},
        {"", 9215},           {" 9300", 9300},  {"9300xyz", 9300},   {"+9300", 9300},
        {"0.5", 0.5},         {"70000", 70000}, {"\t\n 12.5.6", 12.5}, {"-0", 9215},
    };
    for (const auto& c : cases) {
        const std::string* argument = c.argument ? &*c.argument : nullptr;
        EXPECT_EQ(rt::port_from_argument(argument), c.port)
            << (c.argument ? "\"" + *c.argument + "\"" : "absent");
    }
}

}  // namespace
