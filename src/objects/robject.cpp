/*
 * Holds what the remote objects share: posting commands that name the object, giving up
 * references, and raising errors for calls on a wrong or absent object. RegisterEvent, Show and
 * Destroy post a command and change no field here, while RLayout::Add also records the child. Each
 * release_references override runs its base's version first.
 */
#include "rtserver/objects/robject.h"

#include "rtserver/runtime/call_trace.h"
#include "rtserver/runtime/runtime_error.h"
#include "rtserver/session/object_registry.h"
#include "rtserver/wire.h"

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
    // lock gives null where shared_from_this would throw if no shared_ptr owned the object. The
    // cast removes the const that came with the reference.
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
    // A single nil takes the place of the object in the arguments.
    error.Args = Array{Value()};
    raise_final(std::move(error), where);
}

}  // namespace detail

void RObject::RegisterEvent(const Value& event, std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RObject:RegisterEvent", where, event);
    RPOSTCOMMAND(commands::kRegisterEvent, self(), event);
}

void RObject::Show(const Value& visible, std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RObject:Show", where, visible);
    RPOSTCOMMAND(commands::kShow, self(), visible);
}

void RObject::Destroy(std::source_location where)
{
    RT_ROUTINE_AT("RObject:Destroy", where);
    RPOSTCOMMAND(commands::kDestroy, self());
}

void RObject::release_references()
{
    // Dropping the callback also frees what it captured, possibly a reference to this very object;
    // nTID is left alone.
    bEvent = nullptr;
    cID = Value();
}

Value RObject::allocate_tid()
{
    return RTIDALLOC(shared_from_this());
}

void RLayout::Add(const std::shared_ptr<RObject>& child, const Value& expand_or_label,
                  const Value& reserved1, const Value& reserved2, std::source_location where)
{
    RT_ROUTINE_ARGS_AT("RLayout:Add", where, child, expand_or_label, reserved1, reserved2);
    // The list and the command get the same four values, so aChild mirrors what was posted.
    aChild.append(child, expand_or_label, reserved1, reserved2);
    RPOSTCOMMAND(commands::kAdd, self(), child, expand_or_label, reserved1, reserved2);
}

void RLayout::release_references()
{
    RObject::release_references();
    aChild.clear();
}

}  // namespace rt
