/*
 * Turns each problem text into at most two lines to show: add() files it under its kind, sums up
 * that kind's last window if it has run out, then shows or counts the text. Lines returned by
 * add() and flush() also enter the kept list. m_held_back_total stays the sum of the kinds'
 * held_back counts.
 */
#include "problem_log.h"

#include "runtime/diagnostics.h"

namespace terminal {

namespace {

constexpr auto kWindow = std::chrono::seconds(1);
constexpr std::string_view kOtherKind = "(other problems)";

}  // namespace

std::vector<std::string> ProblemLog::add(std::string_view text, Clock::time_point now)
{
    std::vector<std::string> out;
    std::string_view words = rt::note_kind_words(text);
    // Once the map is full, new kinds share one entry, so it never exceeds kMaxNoteKinds + 1.
    if (m_kinds.size() >= rt::kMaxNoteKinds && m_kinds.find(words) == m_kinds.end())
        words = kOtherKind;
    auto it = m_kinds.find(words);
    if (it == m_kinds.end())
        it = m_kinds.emplace(std::string(words), Kind{}).first;
    Kind& kind = it->second;
    if (kind.shown == 0 || now - kind.window_start >= kWindow) {
        // Must come before window_start moves, because the summary measures its seconds from
        // there.
        summarize(it->first, kind, now, out);
        kind.window_start = now;
        kind.shown = 0;
    }
    if (kind.shown < rt::kNotesShownPerSecond) {
        ++kind.shown;
        out.emplace_back(text);
        keep(out.back());
    } else {
        ++kind.held_back;
        ++m_held_back_total;
    }
    return out;
}

// Leaves window_start and shown alone, so a kind that used up its second stays held back until
// that second ends.
std::vector<std::string> ProblemLog::flush(Clock::time_point now)
{
    std::vector<std::string> out;
    for (auto& [name, kind] : m_kinds)
        summarize(name, kind, now, out);
    return out;
}

void ProblemLog::summarize(const std::string& kind_name, Kind& kind, Clock::time_point now,
                           std::vector<std::string>& out)
{
    if (kind.held_back == 0)
        return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - kind.window_start).count();
    // A refused command's text starts with its quoted name: those are one kind, of no words.
    const std::string like = kind_name.empty() ? std::string() : " like \"" + kind_name + "\"";
    // Seconds are cut, not rounded: 2.9 reads as 2, and anything below 1 as 1.
    out.push_back(std::to_string(kind.held_back) + " more problems" + like + " in " +
                  std::to_string(seconds < 1 ? 1 : seconds) + " s");
    keep(out.back());
    m_held_back_total -= kind.held_back;
    kind.held_back = 0;
}

void ProblemLog::keep(const std::string& line)
{
    m_kept.push_back(line);
    if (m_kept.size() > kMaxProblemsKept) {
        m_kept.pop_front();
        ++m_left_out;
    }
}

}  // namespace terminal
