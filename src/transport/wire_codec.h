#pragma once
// The wire form of values: a kind letter, then for strings, numbers, logicals and arrays a
// body in which every number is a 12-byte decimal field. Pure: bytes in, values out.

#include <cstddef>
#include <string>
#include <string_view>

#include "rtserver/runtime/value.h"

namespace rt::wire {

// Width of every number field (lengths, counts, numbers).
inline constexpr std::size_t kNumberFieldWidth = 12;

// Arrays may nest this deep in a decoded value (the top-level message counts as 1). The
// system nests at most 4 deep; deeper input is refused before it can exhaust the stack.
inline constexpr int kMaxNestingDepth = 64;

// An array may claim this many more elements than the bytes left to decode them from, and
// may miss no more than this many when the input ends. Missing elements decode as nil
// ("A           3U" is three nils), but a count far beyond the input cannot be honest and
// is refused before any memory is taken for it.
inline constexpr std::size_t kMaxMissingElements = 1024;

// One decoded message holds at most this many values, counting itself, every element at
// every level and the nils an array pads with. A value takes 40 bytes in its array, and up
// to three times that while the array grows, so the elements of a message never take more
// than about 1 MiB however few bytes each one took on the wire (a nil is one byte). The
// messages of this system hold tens of values.
inline constexpr std::size_t kMaxDecodedElements = 8192;

// 2.5 gives 3, -2.5 gives -3, 2.4 gives 2.
double round_half_away_from_zero(double value);

// The 12-byte number field: rounded half away from zero, right-aligned, twelve asterisks
// when the rounded value is outside -99999999999 .. 999999999999.
std::string number_field(double value);

// Reads a number field from up to 12 bytes: leading white space, an optional sign, digits
// with at most one point; no digits reads as 0.
double read_number_field(std::string_view field);

// ENSTREAM: the wire form of a value.
std::string encode(const Value& value);

// For callers that put the wire form behind bytes of their own (frame::encode): the exact
// number of bytes `value` takes, and writing them at `out`, which must have room for that
// many. Returns the end of what was written.
std::size_t encoded_size(const Value& value);
char* encode_into(char* out, const Value& value);
// The first 13 bytes of an array of `count` elements; the elements follow them.
char* encode_array_header(char* out, std::size_t count);

struct DecodeResult {
    Value value;
    std::size_t consumed = 0;  // bytes of the input that the value took
    std::string error;         // empty unless the input broke a limit above
    bool ok() const { return error.empty(); }
};

// Reads one value from the front of the input, within the limits above.
[[nodiscard]] DecodeResult decode(std::string_view input);

}  // namespace rt::wire

namespace rt {

// ENSTREAM and DESTREAM under their own names. DESTREAM leaves the input holding the bytes
// after the value; input that breaks a decoding limit gives nil and is consumed whole.
std::string ENSTREAM(const Value& value);
Value DESTREAM(std::string& input);

}  // namespace rt
