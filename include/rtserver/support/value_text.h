#pragma once
/// @file
/// CVT2STR: the short display text of a value in error reports.

#include <string>

#include "rtserver/runtime/value.h"

namespace rt::support {

/// The display text of a value; `typed` true adds its kind ("[N]:", "[C3]:", ...).
std::string CVT2STR(const Value& value, const Value& typed = {});

}  // namespace rt::support
