#include "runtime/diagnostics.h"

#include <cstdio>
#include <string>

namespace rt {

void note(std::string_view component, std::string_view text)
{
    std::string line(component);
    line += ": ";
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace rt
