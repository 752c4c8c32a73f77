/*
 * Creates labels, buttons and edits on the terminal and reads or changes an edit's value there.
 * Create passes the starting text on without storing it in these methods, so Get has to ask the
 * terminal. Get and Set use the sending call, which yields a reply, where Create relies on
 * create_remote.
 */
#include "rtserver/objects/widgets.h"

#include "rtserver/runtime/call_trace.h"
#include "rtserver/session/session_loop.h"
#include "rtserver/wire.h"

namespace rt {

std::shared_ptr<RLabel> RLabel::Create(const Value& text, std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RLabel:Create", where, text);
    create_remote(commands::kCreateLabel, text);
    return self<RLabel>();
}

std::shared_ptr<RButton> RButton::Create(const Value& caption, std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RButton:Create", where, caption);
    create_remote(commands::kCreateButton, caption);
    return self<RButton>();
}

std::shared_ptr<REdit> REdit::Create(const Value& name, const Value& text,
                                     const Value& width_in_chars, std::source_location where)
{
    RT_ROUTINE_ARGS_AT("REdit:Create", where, name, text, width_in_chars);
    create_remote(commands::kCreateEdit, name, text, width_in_chars);
    return self<REdit>();
}

Value REdit::Get(std::source_location where)
{
    RT_ROUTINE_AT("REdit:Get", where);
    return RTSSENDCOMMAND(commands::kGet, self());
}

std::shared_ptr<REdit> REdit::Set(const Value& value, std::source_location where)
{
    RT_ROUTINE_ARGS_AT("REdit:Set", where, value);
    // The reply is discarded; the caller gets the edit itself back, for chaining.
    RTSSENDCOMMAND(commands::kSet, self(), value);
    return self<REdit>();
}

}  // namespace rt
