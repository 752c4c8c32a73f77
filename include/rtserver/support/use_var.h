#pragma once
/// @file
/// _USEVAR: marks variables as used.

#include "rtserver/runtime/value.h"

namespace rt {

/// Takes any arguments and does nothing: marks variables as used. Returns nil.
template <class... A>
Value _USEVAR(A&&...)
{
    return {};
}

}  // namespace rt
