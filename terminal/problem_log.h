#pragma once
// The terminal's list of problems (commands it skipped), bounded in size and rate so that a
// server that sends nothing but faults cannot fill memory, standard error or the log pane.
//
// The rate rule is the server's own for its notes (runtime/diagnostics.h): in each second
// the first kNotesShownPerSecond problems of a kind are kept whole, and the rest are counted
// and summed up in one line ("4795 more problems like \"bad frame skipped\" in 1 s") when the
// next second's first problem of that kind comes, or on flush(). A kind is the words the
// text starts with, up to the first character that is neither a letter nor a blank. Of the
// lines kept, only the newest kMaxProblemsKept stay; older ones are counted as left out.

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {

inline constexpr std::size_t kMaxProblemsKept = 500;

class ProblemLog {
public:
    using Clock = std::chrono::steady_clock;

    // The lines to show for a new problem, in order: a summary of its kind's held-back
    // problems when a new second begins, then the problem itself unless it is held back.
    std::vector<std::string> add(std::string_view text, Clock::time_point now = Clock::now());
    // Summary lines for every kind with problems held back, which are then reset.
    std::vector<std::string> flush(Clock::time_point now = Clock::now());
    bool holding_back() const { return m_held_back_total > 0; }

    // The newest lines shown (problems and summaries), oldest first.
    const std::deque<std::string>& kept() const { return m_kept; }
    // Lines shown and then dropped from kept() to keep it within its bound.
    long long left_out() const { return m_left_out; }

private:
    struct Kind {
        Clock::time_point window_start;
        int shown = 0;
        long long held_back = 0;
    };

    void summarize(const std::string& kind_name, Kind& kind, Clock::time_point now,
                   std::vector<std::string>& out);
    void keep(const std::string& line);

    std::map<std::string, Kind, std::less<>> m_kinds;
    long long m_held_back_total = 0;
    std::deque<std::string> m_kept;
    long long m_left_out = 0;
};

}  // namespace terminal
