#pragma once
/// @file
/// The server-side stand-ins for the terminal's windows, layouts and widgets: the root
/// RObject and the container base RLayout. Applications include rtserver/rtserver.h (or
/// objects/rtsobjec.h), which brings every class.
///
/// Objects are made with rt::make<T>() and brought into being on the terminal with their
/// class's Create, which returns the object itself:
///
///     auto ok = rt::make<rt::RButton>()->Create("OK");
///     row->Add(rt::make<rt::RButton>()->Create("Cancel"));
///
/// The session's object registry keeps every created object alive until the session ends,
/// so an object that an event names can always be found and called, and a callback may hold
/// a plain reference to its object. When the session ends, every object it created lets go
/// of bEvent, cID, aChild, oMDIClient and oFrame, so that objects that refer to each other
/// (a frame and its MDI client, a callback that holds its own object) are freed with it.

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <typeinfo>
#include <type_traits>

#include "rtserver/objects/child_list.h"
#include "rtserver/runtime/value.h"
#include "rtserver/session/event_target.h"
#include "rtserver/session/messaging.h"
#include "rtserver/wire.h"

namespace rt {

class RObject;

/// The event callback: (the object, the event name, the command string for kCommandEvent
/// and nil otherwise). Its result is the event's reply; for kCloseEvent, true lets the
/// window close. Holds any callable of that shape. Copies share one callable, as callbacks
/// are shared by reference; a callback that replaces itself while it runs keeps running
/// whole.
class EventCallback {
public:
    /// The shape of the callable held.
    using Function = std::function<Value(RObject& self, const std::string& event, const Value& argument)>;

    /// No callback: the object's events are answered with nil.
    EventCallback() = default;
    /// No callback, as `bEvent = nullptr` writes it.
    EventCallback(std::nullptr_t) {}
    /// Holds `callable`; an empty std::function gives no callback.
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, EventCallback> &&
                 std::is_constructible_v<Function, F>)
    EventCallback(F&& callable)
    {
        Function function(std::forward<F>(callable));
        if (function)
            m_function = std::make_shared<Function>(std::move(function));
    }

    /// True when a callable is held.
    explicit operator bool() const { return m_function != nullptr; }

    /// Calls the callable; throws std::bad_function_call when empty.
    Value operator()(RObject& self, const std::string& event, const Value& argument) const
    {
        const std::shared_ptr<Function> running = m_function;  // alive until the call returns
        if (!running)
            throw std::bad_function_call();
        return (*running)(self, event, argument);
    }

private:
    std::shared_ptr<Function> m_function;
};

namespace detail {
// The first parameter type of a callable with one call operator (a non-generic lambda).
template <class F>
struct first_parameter {};
template <class F>
    requires requires { &F::operator(); }
struct first_parameter<F> : first_parameter<decltype(&F::operator())> {};
template <class C, class R, class A, class... Rest>
struct first_parameter<R (C::*)(A, Rest...)> { using type = A; };
template <class C, class R, class A, class... Rest>
struct first_parameter<R (C::*)(A, Rest...) const> { using type = A; };
template <class C, class R, class A, class... Rest>
struct first_parameter<R (C::*)(A, Rest...) noexcept> { using type = A; };
template <class C, class R, class A, class... Rest>
struct first_parameter<R (C::*)(A, Rest...) const noexcept> { using type = A; };
template <class R, class A, class... Rest>
struct first_parameter<R (*)(A, Rest...)> { using type = A; };
template <class R, class A, class... Rest>
struct first_parameter<R (*)(A, Rest...) noexcept> { using type = A; };

// The class a callback is written for: its first parameter's, or RObject for a generic
// lambda (auto& object).
template <class F>
struct callback_object {
    using type = RObject;
};
template <class F>
    requires requires { typename first_parameter<F>::type; }
struct callback_object<F> {
    using type = std::remove_cvref_t<typename first_parameter<F>::type>;
};
template <class F>
using callback_object_t = typename callback_object<std::remove_cvref_t<F>>::type;

// Raise the runtime error ("no such method") of an operation called on an object of another
// class, or on no object at all.
[[noreturn]] void raise_wrong_class(const RObject& object, std::string_view wanted,
                                    std::source_location where);
[[noreturn]] void raise_no_object(std::string_view operation, std::source_location where);
}  // namespace detail

/// The root of the remote-object classes: a TID on the terminal and an event callback.
class RObject : public Object, public EventTarget {
public:
    // Data members are public, as application code reads and assigns them.
    Value nTID;            ///< the TID given by Create; nil while nothing exists on the terminal
    EventCallback bEvent;  ///< called by the session loop for this object's events
    Value cID;             ///< free for the application; the system never touches it

    /// Asks the terminal to report the named event: kClickEvent, kCloseEvent or
    /// kCommandEvent. A terminal reports a name it does not know as a problem.
    void RegisterEvent(const Value& event,
                       std::source_location where = std::source_location::current());
    /// Shows (true) or hides (false) the object on the terminal.
    void Show(const Value& visible,
              std::source_location where = std::source_location::current());
    /// Asks the terminal to destroy its counterpart. The server side stays as it is: the
    /// object keeps its TID and registry binding and still receives events under it.
    void Destroy(std::source_location where = std::source_location::current());

    /// The class name that error reports show.
    static constexpr std::string_view kClassName = "RObject";
    std::string_view class_name() const override { return kClassName; }  ///< kClassName

    /// The TID, as the session loop sends it.
    Value terminal_id() const override { return nTID; }
    /// True when bEvent holds a callback.
    bool has_event_callback() const override { return static_cast<bool>(bEvent); }
    /// Calls bEvent with this object, for the session loop.
    Value call_event_callback(const std::string& event, const Value& argument) override
    {
        return bEvent(*this, event, argument);
    }
    /// Empties bEvent and cID, which may refer back to this object or to its relatives.
    void release_references() override;

    /// Sets bEvent from a callback written for this object's own class. The callback may
    /// leave out the third parameter (the command string) and may return nothing (nil):
    ///
    ///     dialog->on_event([](rt::RDialog& d, const std::string& event) -> rt::Value {
    ///         if (event == rt::kCloseEvent)
    ///             d.Destroy();
    ///         return true;
    ///     });
    ///
    /// A callback whose first parameter is a class this object does not belong to raises a
    /// runtime error here, not when the first event comes.
    template <class F>
    void on_event(F callback, std::source_location where = std::source_location::current());

    /// This object as a shared reference (objects are always made by rt::make).
    template <class T = RObject>
    std::shared_ptr<T> self()
    {
        return std::static_pointer_cast<T>(shared_from_this());
    }

    /// This object as its concrete class; a runtime error ("no such method" in the error
    /// report) when it is of another class, as when a callback meant for a frame window is
    /// given a dialog.
    template <class T>
        requires std::derived_from<T, RObject>
    T& as(std::source_location where = std::source_location::current())
    {
        // NOTE: a dynamic_cast walks the class hierarchy on every call, a good part of an
        // event's cost. The last class found to be a T is kept, and an object of exactly
        // that class is cast statically (no class here inherits virtually).
        thread_local const std::type_info* known_class = nullptr;
        const std::type_info& object_class = typeid(*this);
        if (&object_class == known_class)
            return static_cast<T&>(*this);
        if (auto* object = dynamic_cast<T*>(this)) {
            known_class = &object_class;
            return *object;
        }
        detail::raise_wrong_class(*this, T::kClassName, where);
    }

protected:
    RObject() = default;  ///< Objects are made with rt::make.

    /// The creation rule: allocate the lowest free TID, bind this object to it, keep it in
    /// nTID and post [command, TID, arguments...], the TID as a plain number. The argument
    /// count is fixed by each class's Create, so left-out arguments go as nil.
    template <class... A>
    void create_remote(CommandName command, const A&... arguments)
    {
        nTID = allocate_tid();
        RPOSTCOMMAND(std::move(command), nTID, arguments...);
    }

private:
    Value allocate_tid();
};

/// A container: every Add is recorded in aChild as (child, expand_or_label, reserved1,
/// reserved2).
class RLayout : public RObject {
public:
    /// The class name that error reports show.
    static constexpr std::string_view kClassName = "RLayout";

    /// One entry per Add, in call order: an array of the child and the three further
    /// arguments. Nothing reads it; it keeps the children referenced.
    ChildList aChild;

    /// Places a child in this container. What expand_or_label means depends on the
    /// container: the expand flag (true or nil) in boxes and windows, the row's label text
    /// in an REditLayout. The terminal reads neither reserved1 nor reserved2: they are passed
    /// through as given. The message always has six elements, absent arguments as nil.
    void Add(const std::shared_ptr<RObject>& child, const Value& expand_or_label = {},
             const Value& reserved1 = {}, const Value& reserved2 = {},
             std::source_location where = std::source_location::current());

    std::string_view class_name() const override { return kClassName; }  ///< kClassName
    /// Also empties aChild.
    void release_references() override;

protected:
    RLayout() = default;  ///< Objects are made with rt::make.
};

/// Makes an object of a remote-object class (whose constructors are protected, so that every
/// object is shared and can be registered).
template <class T>
    requires std::derived_from<T, RObject>
std::shared_ptr<T> make()
{
    struct Made : T {};
    return std::make_shared<Made>();
}

/// The object that a reference holds, for calling `operation` on it; a runtime error when it
/// holds none, as with a frame's oMDIClient before CreateMDIClient:
///
///     rt::checked(frame.oMDIClient, "Dialog").Dialog(title);
template <class T>
T& checked(const std::shared_ptr<T>& object, std::string_view operation,
           std::source_location where = std::source_location::current())
{
    if (!object)
        detail::raise_no_object(operation, where);
    return *object;
}

template <class F>
void RObject::on_event(F callback, std::source_location where)
{
    using T = detail::callback_object_t<F>;
    static_assert(std::derived_from<T, RObject>,
                  "the callback's first parameter must be a remote-object class (T&)");
    constexpr bool with_argument = std::is_invocable_v<F&, T&, const std::string&, const Value&>;
    static_assert(with_argument || std::is_invocable_v<F&, T&, const std::string&>,
                  "the callback takes (T&, const std::string& event[, const Value& argument])");
    if constexpr (!std::is_same_v<T, RObject>)
        as<T>(where);
    bEvent = [f = std::move(callback)](RObject& object, const std::string& event,
                                       const Value& argument) mutable -> Value {
        T& typed = object.as<T>();  // bEvent may have been copied to another object
        auto call = [&]() -> decltype(auto) {
            if constexpr (with_argument)
                return f(typed, event, argument);
            else
                return f(typed, event);
        };
        if constexpr (std::is_void_v<decltype(call())>) {
            call();
            return {};
        } else {
            return Value(call());
        }
    };
}

}  // namespace rt
