#pragma once
// The 32 built-in window procedures that the window-procedure bridge binds callbacks to, and
// the system's default window procedures.
//
// Entry point k is a distinct function made by the compiler (one template instantiated for
// k = 0 to 31): it hands k and its four arguments to the one dispatcher and returns the
// dispatcher's result, so no memory has to be made executable. On Windows each is a real
// window procedure (the system's calling convention); elsewhere it is a plain function of the
// same shape that call_procedure calls, so that the bridge can be tested there too.

#include <cstddef>
#include <cstdint>

namespace platform::window_procedures {

inline constexpr std::size_t kEntryPoints = 32;

// A window procedure's address, as the bridge hands it out.
using Address = std::uintptr_t;

// The four arguments of a window procedure.
struct Message {
    std::uintptr_t window = 0;
    std::uint32_t message = 0;
    std::uintptr_t wparam = 0;
    std::intptr_t lparam = 0;
};

using Dispatcher = std::intptr_t (*)(std::size_t slot, const Message& message);

// Makes every entry point hand its messages to the dispatcher, slot 0 first; before this an
// entry point gives its messages to the system's default window procedure.
void prepare_entry_points(Dispatcher dispatcher);

// The address of entry point k (k below kEntryPoints).
Address entry_point(std::size_t slot);

// The system's default processing of a message that a slot does not take.
enum class DefaultProcedure {
    Window,    // DefWindowProcA
    Dialog,    // DefDlgProcA
    MdiChild,  // DefMDIChildProcA
    Chain,     // CallWindowProcA to an earlier window procedure
};
// Elsewhere than on Windows there is no default processing: the result is 0.
std::intptr_t call_default(DefaultProcedure procedure, Address chained, const Message& message);

// Calls a window procedure as the system would (CallWindowProcA on Windows).
std::intptr_t call_procedure(Address procedure, const Message& message);

}  // namespace platform::window_procedures
