#pragma once
// Side-by-side timing: a subject and its reference run in alternating batches, and each
// round gives one ratio of the two times. On a busy machine both suffer alike within a
// round, so the median ratio stays steady where the raw times do not.

#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Ratio {
    double median = 0;
    double low = 0;   // the lowest round's ratio
    double high = 0;  // the highest round's
    double subject_seconds = 0;    // the subject's median time in a round
    double reference_seconds = 0;  // the reference's median time in a round
};

// Each function runs one batch. The ratio is reference time over subject time: the
// subject's speed as a fraction of the reference's (1 = as fast, above 1 = faster).
// With `slices` above 1 a round is that many alternating pairs of batches and its ratio
// compares their sums: the finer the alternation, the less a drift in the machine's speed
// within a round can favour either side.
Ratio speed_ratio(const std::function<void()>& subject, const std::function<void()>& reference,
                  int rounds, int slices = 1);

double seconds_of(const std::function<void()>& batch);

// "0.97 (0.93 .. 0.99)"
std::string format_ratio(const Ratio& ratio);
// One figure line: what, its ratio, the goal and whether it is met.
void print_figure(const std::string& what, const Ratio& ratio, const std::string& goal, bool met);
// The same line for a figure that is no ratio of rounds ("312 KiB").
void print_figure(const std::string& what, const std::string& value, const std::string& goal,
                  bool met);

}  // namespace bench
