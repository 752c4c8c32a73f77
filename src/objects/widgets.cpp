#include "rtserver/objects/widgets.h"

#include "rtserver/runtime/call_trace.h"
#include "rtserver/session/session_loop.h"

namespace rt {

std::shared_ptr<RLabel> RLabel::Create(const Value& text, std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RLabel:Create", where, text);
    create_remote("$RtcLabel", text);
    return self<RLabel>();
}

std::shared_ptr<RButton> RButton::Create(const Value& caption, std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RButton:Create", where, caption);
    create_remote("$RtcButton", caption);
    return self<RButton>();
}

std::shared_ptr<REdit> REdit::Create(const Value& name, const Value& text, const Value& number,
                                     std::source_location where)
{
    RT_ROUTINE_ARGS_AT("REdit:Create", where, name, text, number);
    create_remote("$RtcEdit", name, text, number);
    return self<REdit>();
}

Value REdit::Get(std::source_location where)
{
    RT_ROUTINE_AT("REdit:Get", where);
    return RTSSENDCOMMAND("Get", self());
}

std::shared_ptr<REdit> REdit::Set(const Value& value, std::source_location where)
{
    RT_ROUTINE_ARGS_AT("REdit:Set", where, value);
    RTSSENDCOMMAND("Set", self(), value);
    return self<REdit>();
}

}  // namespace rt
