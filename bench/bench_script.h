#pragma once
// What the bare server sends: for each step, the frames that follow one received frame.
// The driver records them from the real server and hands them over in a file, so that
// both servers move the same bytes.

#include <string>
#include <vector>

namespace bench {

struct Script {
    std::vector<std::vector<std::string>> steps;  // whole frames, length field included
};

void save_script(const Script& script, const std::string& path);
// Throws std::runtime_error when the file is missing or malformed.
Script load_script(const std::string& path);

}  // namespace bench
