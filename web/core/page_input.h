#pragma once
// The page's messages read and checked, before anything is done with them: every message
// from the page is untrusted. A message is one JSON object of page_messages.h; it is
// refused whole, with a reason, when it is not JSON, too long or too deep, of an unknown
// kind, lacks a field, has one more, or has a field of the wrong type or out of range.
// What needs the session's state (a TID that exists, an event registered, a button the
// box offers) is checked where the command is carried out (MirrorDisplay::apply).
//
//     auto read = parse_page_message(R"({"kind": "click", "tid": 1})");
//     if (auto* refusal = std::get_if<InputRefusal>(&read)) ... refusal->reason

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace web {

// A click on the object under `tid`.
struct Click {
    double tid = 0;
};
// A menu item of the frame under `tid`; the command string as the server's bytes.
struct MenuCommand {
    double tid = 0;
    std::string command;
};
// The close box of the window under `tid`.
struct CloseRequest {
    double tid = 0;
};
// The whole text of the edit under `tid` after typing, as the server's bytes.
struct TypedText {
    double tid = 0;
    std::string text;
};
// The button `button` (a Windows id) of the box numbered `box`.
struct BoxAnswer {
    std::uint64_t box = 0;
    int button = 0;
};
// The end of the run numbered `run`: nil, or the caption of the button under `button`.
struct RunEnd {
    std::uint64_t run = 0;
    std::optional<double> button;
};

using PageCommand = std::variant<Click, MenuCommand, CloseRequest, TypedText, BoxAnswer, RunEnd>;

// Why a message from the page was not carried out.
struct InputRefusal {
    std::string of;      // the message's kind when it had a known one, else empty
    std::string reason;  // one line
};

// The largest TID and wait id the page may name: a double holds whole numbers exactly
// up to 2^53.
inline constexpr std::uint64_t kMaxPageNumber = 9007199254740992ull;

// Reads and checks one message (see the file's description).
[[nodiscard]] std::variant<PageCommand, InputRefusal> parse_page_message(std::string_view text);

// The kind of a command as the page spells it ("click").
std::string_view kind_of(const PageCommand& command);

}  // namespace web
