#pragma once
// Records what server-side code posts: the scripted terminal collects every frame until a
// closing marker that the helper posts after the code has run. The terminal is used up:
// its script ends and the server side is disconnected.

#include <functional>
#include <ostream>
#include <vector>

#include "support/scripted_terminal.h"
#include "rtserver/session/messaging.h"

namespace test {

inline std::vector<TerminalFrame> capture_frames(ScriptedTerminal& terminal,
                                         const std::function<void()>& server_side)
{
    static constexpr const char* kMarker = "#end-of-capture";
    std::vector<TerminalFrame> frames;
    terminal.run([&frames](ScriptedTerminal& t) { t.receive_until(kMarker, &frames); });
    server_side();
    rt::RPOSTCOMMAND(kMarker);
    terminal.finish();
    return frames;
}

// A frame as the terminal should receive it: flags (await bit 0, object bits 1 + k for
// element k) and the message with TIDs as numbers.
inline TerminalFrame expected(std::uint32_t flags, rt::Value message)
{
    return TerminalFrame{flags, std::move(message)};
}

// Object flag of element k.
constexpr std::uint32_t object_bit(unsigned k)
{
    return 1u << k;
}

inline bool operator==(const TerminalFrame& a, const TerminalFrame& b)
{
    return a.flags == b.flags && a.message == b.message;
}

inline void PrintTo(const TerminalFrame& f, std::ostream* os)
{
    *os << "flags " << f.flags << " " << rt::debug_text(f.message);
}

}  // namespace test
