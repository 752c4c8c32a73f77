#pragma once
/// @file
/// The dynamically typed value that messages, object members and operations carry.
///
/// Arrays, callbacks and objects are shared by reference, as in the scripting model the
/// system follows: copying a Value that holds an array copies the reference, not the
/// elements. rt::array(...) builds a fresh array.
///
/// @code
/// rt::Value message = rt::array("Show", window, true);
/// if (message.at(3).is_logical() && message.at(3).logical()) ...
/// @endcode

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

/// The elements of an array value.
using Array = std::vector<Value>;
/// An array as a Value holds it: shared, so copies of the Value see the same elements.
using ArrayRef = std::shared_ptr<Array>;
/// An object as a Value holds it.
using ObjectRef = std::shared_ptr<Object>;
/// What a callback value runs: its arguments in, its result out.
using Function = std::function<Value(std::span<const Value>)>;
/// A callback as a Value holds it: shared, compared by identity.
using FunctionRef = std::shared_ptr<const Function>;

/// A calendar date; the empty date (all zero) prints as nothing.
struct Date {
    int year = 0;   ///< The year (2026); 0 in the empty date.
    int month = 0;  ///< The month, 1..12; 0 in the empty date.
    int day = 0;    ///< The day of the month, 1..31; 0 in the empty date.
    /// True for the empty date (all fields zero).
    bool empty() const { return year == 0 && month == 0 && day == 0; }
    /// Equal when year, month and day are.
    friend bool operator==(const Date&, const Date&) = default;
};

/// The kind of a Value. Kind codes double as the first byte of the wire form.
enum class Kind : char {
    Nil = 'U',       ///< No value.
    Logical = 'L',   ///< true or false.
    Number = 'N',    ///< A double.
    String = 'C',    ///< A text of bytes.
    Array = 'A',     ///< A shared array of values.
    Date = 'D',      ///< A calendar date.
    Callback = 'B',  ///< A shared callable.
    Object = 'O',    ///< A shared Object.
};

/// Base of everything a Value can hold by object reference.
class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;
    /// The class name as declared ("RFrameWindow"); error reports print it in capitals.
    virtual std::string_view class_name() const = 0;
    /// Members shown in error reports when an object has them ("ID", "nID", "xValue"); null
    /// for a member it does not show.
    virtual const Value* display_member(std::string_view /*name*/) const { return nullptr; }
    /// Lets go of every reference this object holds to other values. Called by the owner of
    /// a group of objects that refer to each other (a session's registry, when the session
    /// ends), so that the cycles among them do not outlive it.
    virtual void release_references() {}
};

/// A value of one of the kinds in Kind; nil when default-constructed.
class Value {
public:
    /// Nil.
    Value() = default;
    /// Nil.
    Value(std::nullptr_t) {}
    /// A logical.
    Value(bool b) : m_data(b) {}
    /// A number: any arithmetic type but bool and char, converted to double.
    template <class N>
        requires(std::is_arithmetic_v<N> && !std::is_same_v<N, bool> && !std::is_same_v<N, char>)
    Value(N n) : m_data(static_cast<double>(n)) {}
    /// A string holding a copy of the text.
    /// NOTE: the texts are built where the value keeps them, not built and then moved there.
    Value(const char* s) : m_data(std::in_place_type<std::string>, s) {}
    /// A string holding the text.
    Value(std::string s) : m_data(std::in_place_type<std::string>, std::move(s)) {}
    /// A string holding a copy of the text.
    Value(std::string_view s) : m_data(std::in_place_type<std::string>, s) {}
    /// An array sharing these elements; a null reference gives an array value that must not
    /// be read.
    Value(ArrayRef a) : m_data(std::move(a)) {}
    /// A fresh array of these elements.
    Value(Array a) : m_data(std::make_shared<Array>(std::move(a))) {}
    /// A date.
    Value(Date d) : m_data(d) {}
    /// A callback sharing this callable.
    Value(FunctionRef f) : m_data(std::move(f)) {}
    /// An object reference; a null pointer gives nil.
    template <class T>
        requires std::derived_from<T, Object>
    Value(std::shared_ptr<T> o)
    {
        if (o)
            m_data = ObjectRef(std::move(o));
    }

    /// A callback value.
    static Value callback(Function f);

    /// The kind of what the value holds.
    Kind kind() const;
    /// True for nil.
    bool is_nil() const { return std::holds_alternative<std::monostate>(m_data); }
    /// True for a logical.
    bool is_logical() const { return std::holds_alternative<bool>(m_data); }
    /// True for a number.
    bool is_number() const { return std::holds_alternative<double>(m_data); }
    /// True for a string.
    bool is_string() const { return std::holds_alternative<std::string>(m_data); }
    /// True for an array.
    bool is_array() const { return std::holds_alternative<ArrayRef>(m_data); }
    /// True for a date.
    bool is_date() const { return std::holds_alternative<Date>(m_data); }
    /// True for a callback.
    bool is_callback() const { return std::holds_alternative<FunctionRef>(m_data); }
    /// True for an object.
    bool is_object() const { return std::holds_alternative<ObjectRef>(m_data); }

    /// @name Unchecked views
    /// Call each only after the matching is_...() test: on a value of another kind it throws
    /// std::bad_variant_access.
    /// @{

    /// The logical.
    bool logical() const { return std::get<bool>(m_data); }
    /// The number.
    double number() const { return std::get<double>(m_data); }
    /// The string.
    const std::string& string() const { return std::get<std::string>(m_data); }
    /// The shared elements of the array; changes are seen by every copy of the value.
    Array& array() const { return *std::get<ArrayRef>(m_data); }
    /// The array's shared reference.
    const ArrayRef& array_ref() const { return std::get<ArrayRef>(m_data); }
    /// The date.
    Date date() const { return std::get<Date>(m_data); }
    /// The callback's callable.
    const Function& function() const { return *std::get<FunctionRef>(m_data); }
    /// The object reference.
    const ObjectRef& object() const { return std::get<ObjectRef>(m_data); }
    /// @}

    /// Element k of an array, counted from 1; nil when absent or when this is no array.
    Value at(std::size_t k) const;

    /// Same kind and content; arrays element by element, objects and callbacks by identity.
    friend bool operator==(const Value& a, const Value& b);

private:
    std::variant<std::monostate, bool, double, std::string, ArrayRef, Date, FunctionRef, ObjectRef>
        m_data;
};

/// A fresh array of the given elements, each converted to a Value: rt::array("Show", obj, true).
template <class... A>
Value array(A&&... elements)
{
    // NOTE: built in place: an initializer list would copy every element once more.
    auto built = std::make_shared<Array>();
    built->reserve(sizeof...(A));
    (built->emplace_back(Value(std::forward<A>(elements))), ...);
    return Value(std::move(built));
}

/// A short debugging form, also used by test failure messages: nil, true, 1.5, "text",
/// [elements], 2026.12.18, \<callback\>, \<ClassName\>.
std::string debug_text(const Value& v);
/// Prints debug_text(v) to the stream; GoogleTest calls it to show a Value.
void PrintTo(const Value& v, std::ostream* os);

}  // namespace rt
