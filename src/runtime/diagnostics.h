#pragma once
// Notes about faults the program survives (a malformed frame, an unknown TID, a refused
// event) go to standard error, one line each, prefixed by the component.
//
// A peer can make the same fault happen thousands of times a second, so notes are bounded
// per kind: in each second the first kNotesShownPerSecond of a kind are written whole, and
// the rest are counted and summed up in one line ("rtsprocess: 4795 more notes like
// \"event \" in 1 s") when the next second's first note of that kind comes, or when the
// program ends. A note's kind is its component and the words its text starts with, up to
// the first character that is neither a letter nor a blank (a quote, a digit, a colon),
// so that notes that differ only in their numbers or names are one kind.

#include <cstddef>
#include <string>
#include <string_view>

#include "rtserver/runtime/value.h"

namespace rt {

inline constexpr int kNotesShownPerSecond = 5;
// A kind's words are at most this long, and at most this many kinds are told apart: past
// that, new kinds share one count, so that the table stays small whatever the peer sends.
inline constexpr std::size_t kMaxNoteKindLength = 48;
inline constexpr std::size_t kMaxNoteKinds = 256;

// The words a note's text starts with, which make its kind (above).
std::string_view note_kind_words(std::string_view text);

void note(std::string_view component, std::string_view text);

// Writes the counts of notes held back so far (the end of the program does it too).
void flush_notes();

// At most about `limit` characters of debug_text(value) followed by "..." when it is longer;
// never builds the whole text of a large value first.
std::string debug_text_prefix(const Value& value, std::size_t limit);

}  // namespace rt
