#pragma once
// The factor by which the tests' waits grow where code runs many times slower (a VM under
// software emulation); the build puts it into the tests' environment.

#include <cstdlib>

namespace test {

inline int timeout_scale()
{
    const char* text = std::getenv("RT_TEST_TIMEOUT_SCALE");
    const int scale = text ? std::atoi(text) : 1;
    return scale > 0 ? scale : 1;
}

}  // namespace test
