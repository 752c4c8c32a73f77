/*
 * Interprets dynamically typed arguments by kind, giving either a whole number within bounds or a
 * yes-or-no answer.
 */
#include "support/value_args.h"

#include <algorithm>
#include <cmath>

namespace rt::support {

long long whole_or(const Value& v, long long fallback, long long lo, long long hi)
{
    if (!v.is_number() || std::isnan(v.number()))
        return fallback;
    const double n = std::trunc(v.number());
    // Both bounds are tested before the cast, because converting a double outside the range of
    // long long is undefined; infinities end at a bound here.
    if (n <= static_cast<double>(lo))
        return lo;
    if (n >= static_cast<double>(hi))
        return hi;
    return static_cast<long long>(n);
}

bool is_given(const Value& v)
{
    switch (v.kind()) {
    case Kind::Nil: return false;
    case Kind::Logical: return v.logical();
    case Kind::Number: return v.number() != 0;
    case Kind::String:
        return v.string().find_first_not_of(" \t\r\n") != std::string::npos;
    case Kind::Array: return !v.array().empty();
    case Kind::Date: return !v.date().empty();
    case Kind::Callback:
    case Kind::Object: return true;
    }
    return true;
}

}  // namespace rt::support
