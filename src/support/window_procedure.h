#pragma once
// The window-procedure bridge: MAKEWNDPROC turns a callback into a window procedure.
//
// It binds the callback to the first free one of 32 entry points (platform/window_procedures.h)
// for the rest of the process and returns that entry point's address, which the caller
// registers as a window class's procedure:
//
//     const Value procedure = MAKEWNDPROC(Value::callback(my_procedure));
//
// The callback is called as callback(window, message, wParam, lParam), each a number holding
// the value read as a signed integer (an lParam of 0xFFFFFFFF arrives as -1); its result is
// the window procedure's: a number without its fraction, true 1 and false 0, a text of one
// character that character's code, anything else 0.
//
// With a message list only the listed messages reach the callback (the list ends at its
// first 0 or non-number); the others get the default processing of the default code:
//     0 DefWindowProcA, 1 DefDlgProcA, 2 DefMDIChildProcA, 3 to 999 nothing (the result is 0),
//     1000 and above (unsigned) CallWindowProcA to the window procedure at that address.
// Without a list every message reaches the callback, which then calls the default window
// procedure itself for what it does not handle.
//
// NOTE: an exception that escapes a callback must not unwind through the system's frames:
// the dispatcher holds it and returns 0, and the code that handed control to the system
// (a message loop, CreateWindow) rethrows it with rethrow_window_procedure_exception.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/window_procedures.h"
#include "rtserver/runtime/value.h"

namespace rt::support {

inline constexpr std::size_t kWindowProcedureSlots = platform::window_procedures::kEntryPoints;

// Makes the 32 entry points hand their messages to the slot table; once per process, before
// the first MAKEWNDPROC (the start-up hook does it).
void prepare_window_procedures();

// Binds the callback to the first free slot and returns its entry point's address as a
// number; 0 when all 32 slots are taken. The message list is copied: later changes to the
// caller's array do not matter. A default code that is not a number counts as 0.
Value MAKEWNDPROC(const Value& callback, const Value& messages = {}, const Value& default_code = {});

// Rethrows the first exception that escaped a callback since the last call, if any.
void rethrow_window_procedure_exception();

// Where a message that reaches a slot goes.
struct WindowRoute {
    enum Kind { Callback, Default, Nothing } kind = Callback;
    platform::window_procedures::DefaultProcedure procedure =
        platform::window_procedures::DefaultProcedure::Window;
    platform::window_procedures::Address chained = 0;  // for DefaultProcedure::Chain
    friend bool operator==(const WindowRoute&, const WindowRoute&) = default;
};

// The slot table. The process has one (window_slots()); tests make their own.
class WindowSlots {
public:
    // Takes the first free slot for the callback; none when all are taken.
    std::optional<std::size_t> bind(const Value& callback, const Value& messages,
                                     const Value& default_code);
    WindowRoute route(std::size_t slot, std::uint32_t message) const;
    // Routes the message and carries the route out: the callback's converted result, or the
    // default processing's.
    std::intptr_t dispatch(std::size_t slot, const platform::window_procedures::Message& message) const;

private:
    struct Slot {
        bool taken = false;
        Value callback;
        std::optional<std::vector<std::uint32_t>> messages;  // without its ending 0
        std::uintptr_t default_code = 0;
    };
    std::array<Slot, kWindowProcedureSlots> m_slots;
};

WindowSlots& window_slots();

// A callback's result as a window procedure's result.
std::intptr_t window_procedure_result(const Value& result);

}  // namespace rt::support
