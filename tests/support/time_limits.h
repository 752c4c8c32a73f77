#pragma once
// The factor by which the tests' waits grow where code runs many times slower (a VM under
// software emulation), and whether the tests run under such emulation, where the longest
// sweeps take a sample; the build puts both into the tests' environment.

#include <cstdlib>
#include <string_view>

namespace test {

inline int timeout_scale()
{
    const char* text = std::getenv("RT_TEST_TIMEOUT_SCALE");
    const int scale = text ? std::atoi(text) : 1;
    return scale > 0 ? scale : 1;
}

inline bool emulated()
{
    const char* text = std::getenv("RT_TEST_EMULATED");
    return text && std::string_view(text) == "1";
}

}  // namespace test
