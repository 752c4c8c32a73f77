#pragma once
// The parts of the benchmark. Each prints its figures and returns how many goals it
// missed.

#include "options.h"

namespace bench {

// Event round trips, the demo's click with its box, the layout burst, and heap bytes per
// button: the real server against the bare server, driven by one client.
int run_wire_benchmarks(const Options& options);
// ENSTREAM and DESTREAM against memcpy and msgpack-c.
int run_codec_benchmarks(const Options& options);
// TID allocation: a million against the first thousand.
int run_registry_benchmarks(const Options& options);

}  // namespace bench
