/*
 * Creates the three kinds of layout on the terminal, each with its own command, and returns the
 * same object so that calls can be chained.
 */
#include "rtserver/objects/layouts.h"

#include "rtserver/runtime/call_trace.h"
#include "rtserver/wire.h"

namespace rt {

std::shared_ptr<RVLayout> RVLayout::Create(const Value& reserved1, const Value& reserved2,
                                           std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RVLayout:Create", where, reserved1, reserved2);
    create_remote(commands::kCreateVLayout, reserved1, reserved2);
    // self needs a shared_ptr to own the object already, which rt::make sees to.
    return self<RVLayout>();
}

// The homogeneous flag is passed on as given, without a check or a copy in this method; nil goes
// through as nil.
std::shared_ptr<RHLayout> RHLayout::Create(const Value& homogeneous, const Value& reserved,
                                           std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RHLayout:Create", where, homogeneous, reserved);
    create_remote(commands::kCreateHLayout, homogeneous, reserved);
    return self<RHLayout>();
}

std::shared_ptr<REditLayout> REditLayout::Create(const Value& reserved1, const Value& reserved2,
                                                 std::source_location where)
{
    RT_ROUTINE_ARGS_AT("REditLayout:Create", where, reserved1, reserved2);
    create_remote(commands::kCreateEditLayout, reserved1, reserved2);
    return self<REditLayout>();
}

}  // namespace rt
