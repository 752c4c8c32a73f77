#pragma once
// Notes about faults the program survives (a malformed frame, an unknown TID, a refused
// event) go to standard error, one line each, prefixed by the component.

#include <string_view>

namespace rt {

void note(std::string_view component, std::string_view text);

}  // namespace rt
