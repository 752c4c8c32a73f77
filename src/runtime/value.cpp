/*
 * Implements the kind, element access, equality and diagnostic text of a Value. The kind and the
 * comparison both rest on the index of the alternative held in m_data. debug_text branches on that
 * kind and calls itself for array elements, and PrintTo streams the same text.
 */
#include "rtserver/runtime/value.h"

#include <cstdio>
#include <ostream>

namespace rt {

Value Value::callback(Function f)
{
    return Value(std::make_shared<const Function>(std::move(f)));
}

Kind Value::kind() const
{
    // The order must match the alternatives of m_data, because the index picks the entry.
    static constexpr Kind kinds[] = {Kind::Nil,   Kind::Logical, Kind::Number,   Kind::String,
                                     Kind::Array, Kind::Date,    Kind::Callback, Kind::Object};
    return kinds[m_data.index()];
}

Value Value::at(std::size_t k) const
{
    // Positions count from 1 and a miss is no error: in an array of three, at(3) reads array()[2],
    // while at(0) and at(4) give nil.
    if (!is_array() || k == 0 || k > array().size())
        return {};
    return array()[k - 1];
}

bool operator==(const Value& a, const Value& b)
{
    if (a.m_data.index() != b.m_data.index())
        return false;
    if (a.is_array()) {
        const Array& x = a.array();
        const Array& y = b.array();
        // Shared storage is equal without a walk, so an array holding NaN still equals itself.
        return &x == &y || x == y;
    }
    return a.m_data == b.m_data;
}

std::string debug_text(const Value& v)
{
    switch (v.kind()) {
    case Kind::Nil:
        return "nil";
    case Kind::Logical:
        return v.logical() ? "true" : "false";
    case Kind::Number: {
        char buf[64];
        // Seventeen significant digits tell any two doubles apart, at the price of 0.1 showing as
        // 0.10000000000000001.
        std::snprintf(buf, sizeof buf, "%.17g", v.number());
        return buf;
    }
    case Kind::String:
        return '"' + v.string() + '"';
    case Kind::Array: {
        std::string out = "[";
        for (std::size_t i = 0; i < v.array().size(); ++i) {
            if (i)
                out += ", ";
            out += debug_text(v.array()[i]);
        }
        return out + "]";
    }
    case Kind::Date: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04d.%02d.%02d", v.date().year, v.date().month,
                      v.date().day);
        return buf;
    }
    case Kind::Callback:
        return "<callback>";
    case Kind::Object:
        return v.object() ? "<" + std::string(v.object()->class_name()) + ">" : "<null object>";
    }
    return "?";
}

void PrintTo(const Value& v, std::ostream* os)
{
    *os << debug_text(v);
}

}  // namespace rt
