#include "rtserver/objects/robject.h"

#include "rtserver/runtime/call_trace.h"
#include "rtserver/runtime/runtime_error.h"
#include "rtserver/session/object_registry.h"

namespace rt {

namespace detail {

void raise_wrong_class(const RObject& object, std::string_view wanted, std::source_location where)
{
    RuntimeError error;
    error.SubSystem = "BASE";
    error.GenCode = gen::NOMETHOD;
    error.Operation = std::string(wanted);
    error.Description = "the object is of class " + std::string(object.class_name()) +
                        ", not " + std::string(wanted);
    const auto held = std::const_pointer_cast<Object>(object.weak_from_this().lock());
    error.Args = Array{Value(held)};
    raise_final(std::move(error), where);
}

void raise_no_object(std::string_view operation, std::source_location where)
{
    RuntimeError error;
    error.SubSystem = "BASE";
    error.GenCode = gen::NOMETHOD;
    error.Operation = std::string(operation);
    error.Description = "no object to call it on";
    error.Args = Array{Value()};
    raise_final(std::move(error), where);
}

}  // namespace detail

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

void RObject::release_references()
{
    bEvent = nullptr;
    cID = Value();
}

Value RObject::allocate_tid()
{
    return RTIDALLOC(shared_from_this());
}

void RLayout::Add(const std::shared_ptr<RObject>& child, const Value& second, const Value& third,
                  const Value& fourth, std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RLayout:Add", where, child, second, third, fourth);
    aChild.append(child, second, third, fourth);
    RPOSTCOMMAND("Add", self(), child, second, third, fourth);
}

void RLayout::release_references()
{
    RObject::release_references();
    aChild.clear();
}

}  // namespace rt
