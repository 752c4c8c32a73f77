#pragma once
// The support library's build stamp, "Nov 29 2006, 19:27:49": the date and time at which
// libver.cpp was compiled.

#include <string>
#include <string_view>

namespace rt::support {

std::string library_build_stamp();

// Turns the compiler's __DATE__ ("Dec  6 2026", the day padded with a blank) and __TIME__
// ("19:27:49") into the stamp. The day is written without the padding: "Dec 6 2026, 19:27:49".
std::string build_stamp(std::string_view date, std::string_view time);

}  // namespace rt::support
