#pragma once
// The server-side stand-ins for the terminal's windows, layouts and widgets.
//
// Objects are made with rt::make<T>() and brought into being on the terminal with their
// class's Create, which returns the object itself:
//
//     auto ok = rt::make<rt::RButton>()->Create("OK");
//
// The object registry keeps every created object alive until the process ends, so an
// object that an event names can always be found and called.

#include <functional>
#include <memory>
#include <source_location>
#include <string>

#include "runtime/value.h"

namespace rt {

class RObject;

// The event callback: (the object, the event name, the command string for "command" and
// nil otherwise). Its result is the event's reply; for "close", true lets the window close.
using EventCallback =
    std::function<Value(RObject& self, const std::string& event, const Value& argument)>;

class RObject : public Object {
public:
    Value nTID;            // the TID given by Create; nil while nothing exists on the terminal
    EventCallback bEvent;  // called by the session loop for this object's events
    Value cID;             // free for the application; the system never touches it

    // Asks the terminal to report the named event ("close", "command", "lclick").
    void RegisterEvent(const Value& event,
                       std::source_location where = std::source_location::current());
    void Show(const Value& visible,
              std::source_location where = std::source_location::current());
    // Asks the terminal to destroy its counterpart. The server side stays as it is: the
    // object keeps its TID and registry binding and still receives events under it.
    void Destroy(std::source_location where = std::source_location::current());

    std::string_view class_name() const override { return "RObject"; }

    // This object as a shared reference (objects are always made by rt::make).
    template <class T = RObject>
    std::shared_ptr<T> self()
    {
        return std::static_pointer_cast<T>(shared_from_this());
    }

protected:
    RObject() = default;

    // The creation rule: allocate the lowest free TID, bind this object to it, keep it in
    // nTID and post [command, TID, arguments...] (TID as a plain number).
    void create_remote(const char* command, std::initializer_list<Value> arguments,
                       std::source_location where);
};

// A container: every Add is recorded in aChild as (child, second, third, fourth).
class RLayout : public RObject {
public:
    Array aChild;

    void Add(const Value& child, const Value& second = {}, const Value& third = {},
             const Value& fourth = {},
             std::source_location where = std::source_location::current());

    std::string_view class_name() const override { return "RLayout"; }

protected:
    RLayout() = default;
};

// Makes an object of a remote-object class (whose constructors are protected, so that every
// object is shared and can be registered).
template <class T>
    requires std::derived_from<T, RObject>
std::shared_ptr<T> make()
{
    struct Made : T {};
    return std::make_shared<Made>();
}

}  // namespace rt
