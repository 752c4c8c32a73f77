/*
 * Carries messages between the system's four-argument window procedures and one dispatcher. A
 * message arrives in an entry<Slot> instance, is packed by message_of() and goes with its slot
 * number to g_dispatcher, whose result returns to the system. In the other direction,
 * call_default() and call_procedure() unpack a Message again. The dispatcher is one plain global
 * shared by all slots, so it is to be set before windows use them.
 */
#include "platform/window_procedures.h"

#include <array>
#include <utility>

#include <windows.h>

namespace platform::window_procedures {

namespace {

Dispatcher g_dispatcher = nullptr;

Message message_of(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return {reinterpret_cast<std::uintptr_t>(window), message, wparam, lparam};
}

template <std::size_t Slot>
LRESULT CALLBACK entry(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (!g_dispatcher)
        return DefWindowProcA(window, message, wparam, lparam);
    return g_dispatcher(Slot, message_of(window, message, wparam, lparam));
}

template <std::size_t... Slot>
constexpr std::array<WNDPROC, sizeof...(Slot)> make_entry_points(std::index_sequence<Slot...>)
{
    // The sequence 0, 1, ... 31 expands to &entry<0>, &entry<1>, ... &entry<31>, so an array index
    // equals its slot.
    return {&entry<Slot>...};
}

constexpr std::array<WNDPROC, kEntryPoints> kEntries =
    make_entry_points(std::make_index_sequence<kEntryPoints>());

HWND window_of(const Message& m)
{
    return reinterpret_cast<HWND>(m.window);
}

}  // namespace

void prepare_entry_points(Dispatcher dispatcher)
{
    g_dispatcher = dispatcher;
}

Address entry_point(std::size_t slot)
{
    // at() throws std::out_of_range for a slot of 32 or more.
    return reinterpret_cast<Address>(kEntries.at(slot));
}

std::intptr_t call_default(DefaultProcedure procedure, Address chained, const Message& m)
{
    switch (procedure) {
    case DefaultProcedure::Window:
        return DefWindowProcA(window_of(m), m.message, m.wparam, m.lparam);
    case DefaultProcedure::Dialog:
        return DefDlgProcA(window_of(m), m.message, m.wparam, m.lparam);
    case DefaultProcedure::MdiChild:
        return DefMDIChildProcA(window_of(m), m.message, m.wparam, m.lparam);
    case DefaultProcedure::Chain:
        // Only this case uses `chained`.
        return call_procedure(chained, m);
    }
    return 0;
}

std::intptr_t call_procedure(Address procedure, const Message& m)
{
    // An earlier procedure's value may be a special handle rather than a callable address;
    // CallWindowProcA accepts both.
    return CallWindowProcA(reinterpret_cast<WNDPROC>(procedure), window_of(m), m.message, m.wparam,
                           m.lparam);
}

}  // namespace platform::window_procedures
