/*
 * Lets callback values serve as window procedures. Binding puts a callback in a table slot, and
 * the caller gets the address of the entry point with the same index. A message arriving there
 * goes through dispatch_to_slot to the shared table, where route chooses the callback, a default
 * procedure or nothing, and dispatch carries that choice out. Entry points must be prepared before
 * messages arrive. An exception from a callback waits in a per-thread holder until
 * rethrow_window_procedure_exception collects it.
 */
#include "support/window_procedure.h"

#include <cmath>
#include <exception>
#include <utility>

#include "runtime/value_ops.h"

namespace rt::support {

namespace wp = platform::window_procedures;

namespace {

// Codes 3 to 999 do nothing; from 1000 on a code is a window procedure's address.
constexpr std::uintptr_t kFirstChainedProcedure = 1000;

// The integer part of a number; 0 for what no 64-bit integer holds.
std::int64_t whole_number(double n)
{
    // Written as a negated range so that NaN, which fails both comparisons, also gives 0. The
    // bounds lie just inside the signed 64-bit range (about 9.22e18), beyond which the cast would
    // be undefined.
    if (!(n > -9.2e18 && n < 9.2e18))
        return 0;
    return static_cast<std::int64_t>(n);
}

// Wraps modulo 2^32: -1 becomes 4294967295, while 4294967296 becomes 0 and so ends a message list
// just as a non-number does.
std::uint32_t as_uint32(const Value& v)
{
    return v.is_number() ? static_cast<std::uint32_t>(whole_number(v.number())) : 0;
}

thread_local std::exception_ptr t_escaped;

std::intptr_t dispatch_to_slot(std::size_t slot, const wp::Message& message)
{
    try {
        return window_slots().dispatch(slot, message);
    } catch (...) {
        // Keeps the first exception; later ones on this thread are dropped until the holder is
        // emptied.
        if (!t_escaped)
            t_escaped = std::current_exception();
        return 0;
    }
}

}  // namespace

void prepare_window_procedures()
{
    wp::prepare_entry_points(&dispatch_to_slot);
}

WindowSlots& window_slots()
{
    static WindowSlots slots;
    return slots;
}

Value MAKEWNDPROC(const Value& callback, const Value& messages, const Value& default_code)
{
    const std::optional<std::size_t> slot = window_slots().bind(callback, messages, default_code);
    if (!slot)
        return 0;
    return static_cast<double>(wp::entry_point(*slot));
}

void rethrow_window_procedure_exception()
{
    // The exchange empties the holder before throwing, so an exception is rethrown once and the
    // next one can be stored.
    if (std::exception_ptr escaped = std::exchange(t_escaped, nullptr))
        std::rethrow_exception(escaped);
}

std::optional<std::size_t> WindowSlots::bind(const Value& callback, const Value& messages,
                                             const Value& default_code)
{
    for (std::size_t k = 0; k < m_slots.size(); ++k) {
        Slot& slot = m_slots[k];
        if (slot.taken)
            continue;
        slot.taken = true;
        slot.callback = callback;
        slot.messages.reset();
        // An empty array, or one starting with 0, still makes a list, so no message reaches the
        // callback; only a non-array leaves the list absent and lets every message through.
        if (messages.is_array()) {
            slot.messages.emplace();
            for (const Value& element : messages.array()) {
                const std::uint32_t number = as_uint32(element);
                if (number == 0)
                    break;
                slot.messages->push_back(number);
            }
        }
        slot.default_code = default_code.is_number()
                                ? static_cast<std::uintptr_t>(whole_number(default_code.number()))
                                : 0;
        return k;
    }
    return std::nullopt;
}

WindowRoute WindowSlots::route(std::size_t slot, std::uint32_t message) const
{
    const Slot& s = m_slots.at(slot);
    if (!s.messages)
        return {};
    for (std::uint32_t listed : *s.messages) {
        if (listed == message)
            return {};
    }
    // NOTE: the code is compared as an unsigned 32-bit number, so a negative code chains.
    const std::uint32_t code = static_cast<std::uint32_t>(s.default_code);
    switch (code) {
    case 0:
        return {WindowRoute::Default, wp::DefaultProcedure::Window, 0};
    case 1:
        return {WindowRoute::Default, wp::DefaultProcedure::Dialog, 0};
    case 2:
        return {WindowRoute::Default, wp::DefaultProcedure::MdiChild, 0};
    default:
        if (code < kFirstChainedProcedure)
            return {WindowRoute::Nothing, wp::DefaultProcedure::Window, 0};
        // The stored address goes on in its full width; the 32-bit code only chose the case.
        return {WindowRoute::Default, wp::DefaultProcedure::Chain, s.default_code};
    }
}

std::intptr_t WindowSlots::dispatch(std::size_t slot, const wp::Message& message) const
{
    const WindowRoute r = route(slot, message.message);
    switch (r.kind) {
    case WindowRoute::Nothing:
        return 0;
    case WindowRoute::Default:
        return wp::call_default(r.procedure, r.chained, message);
    case WindowRoute::Callback:
        break;
    }
    // Each argument read as a signed integer of its own width.
    const Value arguments[] = {
        static_cast<double>(static_cast<std::intptr_t>(message.window)),
        static_cast<double>(static_cast<std::int32_t>(message.message)),
        static_cast<double>(static_cast<std::intptr_t>(message.wparam)),
        static_cast<double>(message.lparam),
    };
    // Hold the callback while it runs, whatever it binds meanwhile.
    const Value callback = m_slots.at(slot).callback;
    return window_procedure_result(call(callback, arguments));
}

std::intptr_t window_procedure_result(const Value& result)
{
    if (result.is_number())
        return static_cast<std::intptr_t>(whole_number(result.number()));
    if (result.is_logical())
        return result.logical() ? 1 : 0;
    // Read through unsigned char, so the byte 0xE9 gives 233 rather than a negative number where
    // char is signed.
    if (result.is_string() && result.string().size() == 1)
        return static_cast<unsigned char>(result.string()[0]);
    return 0;
}

}  // namespace rt::support
