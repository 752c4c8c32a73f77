#pragma once
// How the utility functions read their dynamically typed arguments.

#include <string>
#include <string_view>

#include "rtserver/runtime/value.h"

namespace rt::support {

// The text of a string argument; `fallback` for nil and for any other kind.
inline std::string_view text_or(const Value& v, std::string_view fallback = {})
{
    return v.is_string() ? std::string_view(v.string()) : fallback;
}

// A number argument truncated toward zero and clamped to [lo, hi]; `fallback` for nil, for
// any other kind and for NaN.
long long whole_or(const Value& v, long long fallback, long long lo, long long hi);

// Whether a flag argument is "given and not empty": nil, false, 0, a blank text, an empty
// array and the empty date are empty; everything else is not.
bool is_given(const Value& v);

}  // namespace rt::support
