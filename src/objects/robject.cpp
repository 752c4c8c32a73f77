#include "objects/robject.h"

#include "runtime/call_trace.h"
#include "session/rtid.h"
#include "transport/connection.h"

namespace rt {

void RObject::RegisterEvent(const Value& event, std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RObject:RegisterEvent", where, event);
    RPOSTCOMMAND("RegisterEvent", self(), event);
}

void RObject::Show(const Value& visible, std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RObject:Show", where, visible);
    RPOSTCOMMAND("Show", self(), visible);
}

void RObject::Destroy(std::source_location where)
{
    RT_ROUTINE_AT("RObject:Destroy", where);
    RPOSTCOMMAND("Destroy", self());
}

void RObject::create_remote(const char* command, std::initializer_list<Value> arguments,
                            std::source_location where)
{
    RT_ROUTINE_AT(command, where);
    nTID = RTIDALLOC(shared_from_this());
    Array message{Value(command), nTID};
    message.insert(message.end(), arguments.begin(), arguments.end());
    post_message(std::move(message));
}

void RLayout::Add(const Value& child, const Value& second, const Value& third,
                  const Value& fourth, std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RLayout:Add", where, child, second, third, fourth);
    aChild.push_back(array(child, second, third, fourth));
    RPOSTCOMMAND("Add", self(), child, second, third, fourth);
}

}  // namespace rt
