#pragma once
// The dynamically typed value that messages, object members and operations carry.
//
// Arrays, callbacks and objects are shared by reference, as in the scripting model the
// system follows: copying a Value that holds an array copies the reference, not the
// elements. rt::array(...) builds a fresh array.

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace rt {

class Value;
class Object;

using Array = std::vector<Value>;
using ArrayRef = std::shared_ptr<Array>;
using ObjectRef = std::shared_ptr<Object>;
using Function = std::function<Value(std::span<const Value>)>;
using FunctionRef = std::shared_ptr<const Function>;

// A calendar date; the empty date (all zero) prints as nothing.
struct Date {
    int year = 0;
    int month = 0;
    int day = 0;
    bool empty() const { return year == 0 && month == 0 && day == 0; }
    friend bool operator==(const Date&, const Date&) = default;
};

// Kind codes double as the first byte of the wire form.
enum class Kind : char {
    Nil = 'U',
    Logical = 'L',
    Number = 'N',
    String = 'C',
    Array = 'A',
    Date = 'D',
    Callback = 'B',
    Object = 'O',
};

// Base of everything a Value can hold by object reference.
class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;
    // The class name as declared ("RFrameWindow"); error reports print it in capitals.
    virtual std::string_view class_name() const = 0;
    // Members shown in error reports when an object has them ("ID", "nID", "xValue").
    virtual const Value* display_member(std::string_view /*name*/) const { return nullptr; }
    // Lets go of every reference this object holds to other values. Called by the owner of
    // a group of objects that refer to each other (a session's registry, when the session
    // ends), so that the cycles among them do not outlive it.
    virtual void release_references() {}
};

class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : m_data(b) {}
    template <class N>
        requires(std::is_arithmetic_v<N> && !std::is_same_v<N, bool> && !std::is_same_v<N, char>)
    Value(N n) : m_data(static_cast<double>(n)) {}
    // NOTE: the texts are built where the value keeps them, not built and then moved there.
    Value(const char* s) : m_data(std::in_place_type<std::string>, s) {}
    Value(std::string s) : m_data(std::in_place_type<std::string>, std::move(s)) {}
    Value(std::string_view s) : m_data(std::in_place_type<std::string>, s) {}
    Value(ArrayRef a) : m_data(std::move(a)) {}
    Value(Array a) : m_data(std::make_shared<Array>(std::move(a))) {}
    Value(Date d) : m_data(d) {}
    Value(FunctionRef f) : m_data(std::move(f)) {}
    template <class T>
        requires std::derived_from<T, Object>
    Value(std::shared_ptr<T> o)  // a null pointer gives nil
    {
        if (o)
            m_data = ObjectRef(std::move(o));
    }

    // A callback value.
    static Value callback(Function f);

    Kind kind() const;
    bool is_nil() const { return std::holds_alternative<std::monostate>(m_data); }
    bool is_logical() const { return std::holds_alternative<bool>(m_data); }
    bool is_number() const { return std::holds_alternative<double>(m_data); }
    bool is_string() const { return std::holds_alternative<std::string>(m_data); }
    bool is_array() const { return std::holds_alternative<ArrayRef>(m_data); }
    bool is_date() const { return std::holds_alternative<Date>(m_data); }
    bool is_callback() const { return std::holds_alternative<FunctionRef>(m_data); }
    bool is_object() const { return std::holds_alternative<ObjectRef>(m_data); }

    // Unchecked views: call only after the matching is_...() test.
    bool logical() const { return std::get<bool>(m_data); }
    double number() const { return std::get<double>(m_data); }
    const std::string& string() const { return std::get<std::string>(m_data); }
    Array& array() const { return *std::get<ArrayRef>(m_data); }
    const ArrayRef& array_ref() const { return std::get<ArrayRef>(m_data); }
    Date date() const { return std::get<Date>(m_data); }
    const Function& function() const { return *std::get<FunctionRef>(m_data); }
    const ObjectRef& object() const { return std::get<ObjectRef>(m_data); }

    // Element k of an array, counted from 1; nil when absent or when this is no array.
    Value at(std::size_t k) const;

    // Same kind and content; arrays element by element, objects and callbacks by identity.
    friend bool operator==(const Value& a, const Value& b);

private:
    std::variant<std::monostate, bool, double, std::string, ArrayRef, Date, FunctionRef, ObjectRef>
        m_data;
};

// A fresh array of the given elements: rt::array("Show", obj, true).
template <class... A>
Value array(A&&... elements)
{
    // NOTE: built in place: an initializer list would copy every element once more.
    auto built = std::make_shared<Array>();
    built->reserve(sizeof...(A));
    (built->emplace_back(Value(std::forward<A>(elements))), ...);
    return Value(std::move(built));
}

// A short debugging form, also used by test failure messages.
std::string debug_text(const Value& v);
void PrintTo(const Value& v, std::ostream* os);

}  // namespace rt
