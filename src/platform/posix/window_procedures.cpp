#include "platform/window_procedures.h"

#include <array>
#include <utility>

namespace platform::window_procedures {

// NOTE: POSIX has no windows; the entry points exist so that the bridge's slot table and
// dispatch run, and are tested, here as on Windows.

namespace {

using Procedure = std::intptr_t (*)(std::uintptr_t, std::uint32_t, std::uintptr_t, std::intptr_t);

Dispatcher g_dispatcher = nullptr;

template <std::size_t Slot>
std::intptr_t entry(std::uintptr_t window, std::uint32_t message, std::uintptr_t wparam,
                    std::intptr_t lparam)
{
    if (!g_dispatcher)
        return 0;
    return g_dispatcher(Slot, Message{window, message, wparam, lparam});
}

template <std::size_t... Slot>
constexpr std::array<Procedure, sizeof...(Slot)> make_entry_points(std::index_sequence<Slot...>)
{
    return {&entry<Slot>...};
}

constexpr std::array<Procedure, kEntryPoints> kEntries =
    make_entry_points(std::make_index_sequence<kEntryPoints>());

}  // namespace

void prepare_entry_points(Dispatcher dispatcher)
{
    g_dispatcher = dispatcher;
}

Address entry_point(std::size_t slot)
{
    return reinterpret_cast<Address>(kEntries.at(slot));
}

std::intptr_t call_default(DefaultProcedure procedure, Address chained, const Message& m)
{
    if (procedure == DefaultProcedure::Chain)
        return call_procedure(chained, m);
    return 0;
}

std::intptr_t call_procedure(Address procedure, const Message& m)
{
    return reinterpret_cast<Procedure>(procedure)(m.window, m.message, m.wparam, m.lparam);
}

}  // namespace platform::window_procedures
