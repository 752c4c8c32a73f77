/*
 * Writes notes to standard error at a bounded rate, and renders values as debug text of bounded
 * length. A note goes to one process-wide limiter, which looks up the counter of its kind under a
 * mutex and either writes the line or counts it. Held-back counts come out when a later note of
 * that kind opens a new window, on flush_notes, or when the limiter is destroyed. The value
 * rendering shares no state with the notes.
 */
#include "runtime/diagnostics.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace rt {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kNoteWindow = std::chrono::seconds(1);
constexpr std::string_view kOtherKind = "(other notes)";

struct KindState {
    Clock::time_point window_start;
    int shown = 0;
    long long held_back = 0;
};

void write_line(std::string_view component, std::string_view text)
{
    std::string line(component);
    line += ": ";
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

class NoteLimiter {
public:
    ~NoteLimiter() { flush(); }

    void note(std::string_view component, std::string_view text)
    {
        const std::lock_guard lock(m_mutex);
        std::string key(component);
        key += '\0';
        key += note_kind_words(text);
        // A kind already in the table keeps its own counter once the table is full; a new one
        // falls back to an entry shared within its component.
        if (m_kinds.size() >= kMaxNoteKinds && !m_kinds.contains(key))
            key = std::string(component) + '\0' + std::string(kOtherKind);
        KindState& kind = m_kinds[key];
        const Clock::time_point now = Clock::now();
        // shown is 0 here only in an entry just created, whose window_start means nothing yet.
        if (kind.shown == 0 || now - kind.window_start >= kNoteWindow) {
            // Must come before window_start moves, since the summary measures its seconds from the
            // old start.
            write_held_back(key, kind, now);
            kind.window_start = now;
            kind.shown = 0;
        }
        if (kind.shown < kNotesShownPerSecond) {
            ++kind.shown;
            write_line(component, text);
        } else {
            ++kind.held_back;
        }
    }

    // Leaves shown and window_start alone, so a kind that has used up its quota stays held back
    // until its window ends.
    void flush()
    {
        const std::lock_guard lock(m_mutex);
        const Clock::time_point now = Clock::now();
        for (auto& [key, kind] : m_kinds)
            write_held_back(key, kind, now);
    }

private:
    static void write_held_back(const std::string& key, KindState& kind, Clock::time_point now)
    {
        if (kind.held_back == 0)
            return;
        // Rounded down, but printed as at least 1: 0.4 s and 1.9 s both give "1 s".
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(now - kind.window_start).count();
        const std::size_t split = key.find('\0');
        write_line(std::string_view(key).substr(0, split),
                   std::to_string(kind.held_back) + " more notes like \"" + key.substr(split + 1) +
                       "\" in " + std::to_string(seconds < 1 ? 1 : seconds) + " s");
        kind.held_back = 0;
    }

    std::mutex m_mutex;
    std::map<std::string, KindState> m_kinds;
};

NoteLimiter& limiter()
{
    static NoteLimiter instance;
    return instance;
}

// Appends the debug text of `value` to `out`, stopping once `out` is longer than `limit`.
void append_prefix(std::string& out, const Value& value, std::size_t limit)
{
    if (out.size() > limit)
        return;
    if (value.is_string()) {
        out += '"';
        // Takes just enough to pass the limit by one, which tells the caller that text was cut:
        // with limit 5 and only the quote in out, 5 + 1 - 1 = 5 characters make 6.
        out += std::string_view(value.string()).substr(0, limit + 1 - std::min(limit, out.size()));
        out += '"';
        return;
    }
    if (!value.is_array()) {
        out += debug_text(value);
        return;
    }
    out += '[';
    bool first = true;
    for (const Value& element : value.array()) {
        if (out.size() > limit)
            return;
        if (!first)
            out += ", ";
        first = false;
        append_prefix(out, element, limit);
    }
    out += ']';
}

}  // namespace

// The text "frame 12 bad" gives "frame ", blank included, and a text that starts with a digit
// gives an empty view. The result points into text, so it lives no longer than that.
std::string_view note_kind_words(std::string_view text)
{
    std::size_t end = 0;
    while (end < text.size() && end < kMaxNoteKindLength) {
        const char c = text[end];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && c != ' ')
            break;
        ++end;
    }
    return text.substr(0, end);
}

void note(std::string_view component, std::string_view text)
{
    limiter().note(component, text);
}

void flush_notes()
{
    limiter().flush();
}

std::string debug_text_prefix(const Value& value, std::size_t limit)
{
    std::string out;
    append_prefix(out, value, limit);
    if (out.size() <= limit)
        return out;
    out.resize(limit);
    return out + "...";
}

}  // namespace rt
