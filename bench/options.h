#pragma once
// The benchmark's command line, shared by its parts.

#include <string>
#include <vector>

namespace bench {

struct Options {
    std::string bin_dir = "build/native/bin";  // where rtbench_server and rtbench_bare are
    std::vector<std::string> launcher;         // e.g. {"wine"} for the Windows builds
    std::string exe_suffix;                    // ".exe" for the Windows builds
    std::vector<std::string> parts = {"wire", "codec", "registry"};
    int rounds = 15;     // side-by-side rounds per figure
    double scale = 1.0;  // batch sizes times this (below 1 under Wine)
};

}  // namespace bench
