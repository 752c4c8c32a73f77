/*
 * Times two batches against each other, reduces the rounds to medians and extremes, and prints
 * figures in fixed columns. speed_ratio times each batch through seconds_of and sums both sides
 * over a round's slices before dividing. Both forms of print_figure end in the same printf, so
 * their lines align.
 */
#include "ratio.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace bench {

namespace {

double median_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

double seconds_of(const std::function<void()>& batch)
{
    const auto start = std::chrono::steady_clock::now();
    batch();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Ratio speed_ratio(const std::function<void()>& subject, const std::function<void()>& reference,
                  int rounds, int slices)
{
    // One entry per round, so rounds must be at least 1.
    std::vector<double> ratios, subject_times, reference_times;
    for (int round = 0; round < rounds; ++round) {
        double s = 0, r = 0;
        for (int slice = 0; slice < slices; ++slice) {
            // Alternate which goes first, so that a drift in the machine's load favours neither.
            if ((round + slice) % 2) {
                r += seconds_of(reference);
                s += seconds_of(subject);
            } else {
                s += seconds_of(subject);
                r += seconds_of(reference);
            }
        }
        // Reference over subject: 2.0 s against 2.5 s gives 0.8, a slower subject.
        ratios.push_back(r / s);
        subject_times.push_back(s);
        reference_times.push_back(r);
    }
    Ratio result;
    result.median = median_of(ratios);
    result.low = *std::min_element(ratios.begin(), ratios.end());
    result.high = *std::max_element(ratios.begin(), ratios.end());
    // These medians are taken separately, so their quotient may differ from the median ratio.
    result.subject_seconds = median_of(subject_times);
    result.reference_seconds = median_of(reference_times);
    return result;
}

std::string format_ratio(const Ratio& ratio)
{
    char text[80];
    std::snprintf(text, sizeof text, "%.3f (%.3f .. %.3f)", ratio.median, ratio.low, ratio.high);
    return text;
}

void print_figure(const std::string& what, const Ratio& ratio, const std::string& goal, bool met)
{
    print_figure(what, format_ratio(ratio), goal, met);
}

void print_figure(const std::string& what, const std::string& value, const std::string& goal,
                  bool met)
{
    std::printf("  %-44s %-26s goal %-8s %s\n", what.c_str(), value.c_str(), goal.c_str(),
                met ? "met" : "MISSED");
    // Shows each figure at once even when the output is a pipe.
    std::fflush(stdout);
}

}  // namespace bench
