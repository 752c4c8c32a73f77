// The benchmark driver: prints each figure as a ratio to its reference, both measured side
// by side in the same run.
//
//     rtbench [--bin-dir DIR] [--launcher CMD] [--exe-suffix .exe] [--rounds N]
//             [--scale F] [PART ...]        PART: wire, codec, registry (all by default)

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

#include "benchmarks.h"

namespace {

const char kUsage[] =
    "usage: rtbench [--bin-dir DIR] [--launcher CMD] [--exe-suffix .exe] [--rounds N]\n"
    "               [--scale F] [wire|codec|registry ...]\n";

// Reads left to right, so a later option overrides an earlier one. An unknown argument or a
// missing value prints the usage and ends the process with status 2, so main only ever gets a
// complete set of options.
bench::Options parse(int argc, char** argv)
{
    bench::Options options;
    bool parts_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the word after the option and moves i past it, so the loop does not read it again
        // as an argument.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fputs(kUsage, stderr);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--bin-dir") {
            options.bin_dir = value();
        } else if (arg == "--launcher") {
            // Split at whitespace only, quotes included: "run -q 'a b'" becomes four words, the
            // last two being 'a and b'.
            std::istringstream words(value());
            options.launcher.clear();
            for (std::string word; words >> word;)
                options.launcher.push_back(word);
        } else if (arg == "--exe-suffix") {
            options.exe_suffix = value();
        } else if (arg == "--rounds") {
            // Text that is not a number reads as 0 and so becomes 1 round.
            options.rounds = std::max(1, std::atoi(value().c_str()));
        } else if (arg == "--scale") {
            options.scale = std::atof(value().c_str());
        } else if (arg == "wire" || arg == "codec" || arg == "registry") {
            // The first part named drops the default list; later ones add to it. "codec wire" runs
            // those two in that order, and a part named twice runs twice.
            if (!parts_given)
                options.parts.clear();
            parts_given = true;
            options.parts.push_back(arg);
        } else {
            std::fputs(kUsage, stderr);
            std::exit(2);
        }
    }
    if (options.scale <= 0)
        options.scale = 1.0;
    return options;
}

}  // namespace

int main(int argc, char** argv)
{
    const bench::Options options = parse(argc, argv);
    std::printf("Speed ratios: subject / reference, the median of %d side-by-side rounds "
                "(lowest .. highest round)\n", options.rounds);
    int missed = 0;
    try {
        for (const std::string& part : options.parts) {
            if (part == "wire")
                missed += bench::run_wire_benchmarks(options);
            else if (part == "codec")
                missed += bench::run_codec_benchmarks(options);
            else
                missed += bench::run_registry_benchmarks(options);
        }
    } catch (const std::exception& e) {
        // An exception abandons the remaining parts and skips the total. Status 2 keeps a run that
        // broke off apart from 1, a finished run with missed goals.
        std::fprintf(stderr, "rtbench: %s\n", e.what());
        return 2;
    }
    std::printf("%d goal%s missed\n", missed, missed == 1 ? "" : "s");
    return missed == 0 ? 0 : 1;
}
