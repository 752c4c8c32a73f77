// The gateway's descriptors: the soft limit is raised to the hard one, and a hard limit too
// low for the settings is said in a note that names what they need.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include "descriptor_limit.h"

namespace {

using namespace web;

rlimit current()
{
    rlimit limit{};
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    return limit;
}

TEST(DescriptorLimit, TheSoftLimitIsRaisedToTheHardOne)
{
    rlimit lowered = current();
    if (lowered.rlim_max != RLIM_INFINITY && lowered.rlim_max <= 64)
        GTEST_SKIP() << "the hard limit leaves no room to lower the soft one";
    lowered.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    GatewaySettings small;
    small.max_sessions = 4;
    small.max_pending = 4;
    const auto note = raise_descriptor_limit(small);
    const rlimit raised = current();
    EXPECT_EQ(raised.rlim_cur, raised.rlim_max);
    if (raised.rlim_max != RLIM_INFINITY && raised.rlim_max < 4 * 2 + 4 + 32)
        EXPECT_TRUE(note);
    else
        EXPECT_FALSE(note) << *note;
}

TEST(DescriptorLimit, AHardLimitTooLowForTheSettingsIsSaid)
{
    const rlimit limit = current();
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > 1000000)
        GTEST_SKIP() << "no setting needs more than this hard limit";
    GatewaySettings settings;
    settings.max_sessions = 1000000;
    settings.max_pending = 10;
    const auto note = raise_descriptor_limit(settings);
    ASSERT_TRUE(note);
    EXPECT_NE(note->find(std::to_string(limit.rlim_max)), std::string::npos) << *note;
    EXPECT_NE(note->find("2000042"), std::string::npos) << "2 a session, the pending ones, its own: " << *note;
}

}  // namespace
