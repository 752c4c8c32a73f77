#include "rtserver/objects/layouts.h"

#include "rtserver/runtime/call_trace.h"

namespace rt {

std::shared_ptr<RVLayout> RVLayout::Create(const Value& first, const Value& second,
                                           std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RVLayout:Create", where, first, second);
    create_remote("$RtcVLayout", first, second);
    return self<RVLayout>();
}

std::shared_ptr<RHLayout> RHLayout::Create(const Value& homogeneous, const Value& further,
                                           std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RHLayout:Create", where, homogeneous, further);
    create_remote("$RtcHLayout", homogeneous, further);
    return self<RHLayout>();
}

std::shared_ptr<REditLayout> REditLayout::Create(const Value& first, const Value& second,
                                                 std::source_location where)
{
    RT_ROUTINE_ARGS_AT("REditLayout:Create", where, first, second);
    create_remote("$RtcEditLayout", first, second);
    return self<REditLayout>();
}

}  // namespace rt
