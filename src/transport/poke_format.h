#pragma once
// Packs values into a binary record by a format of one-letter fields, little-endian and
// without padding: "c" one byte of a string; "B"/"b" 1, "W"/"w" 2 and "I"/"i"/"L"/"l"/"s"
// 4 bytes of an integer. Any other letter writes nothing but still uses up its element.

#include <cstdint>
#include <string>
#include <string_view>

#include "rtserver/runtime/value.h"

namespace rt {

// The integer a value packs as: a number's whole part (truncated toward zero) modulo 2^32,
// 1 or 0 for a logical, the byte of a one-byte string, 0 for anything else.
std::uint32_t packed_integer(const Value& value);

std::string POKEFORMAT(const Value& values, std::string_view format);

}  // namespace rt
