#pragma once
/// @file
/// Framing of messages on the stream: a 4-byte little-endian body length, then the body,
/// which is a 4-byte little-endian flag word followed by the encoded message. Bit 0 of the
/// flag word asks for a reply; bit k (1..31) marks element k as an object sent as its TID.
/// Pure: no sockets here.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "rtserver/runtime/value.h"

/// Frames on the stream: their layout, limits, encoding and reading.
namespace rt::frame {

/// The flag word's bit that asks the receiver for a reply ("await").
inline constexpr std::uint32_t kAwaitBit = 1;
/// The last element with a flag bit: bits 1..31 flag elements 1..31; elements beyond have
/// no bit.
inline constexpr std::size_t kMaxFlaggedElement = 31;
/// The size of the body length in front of every body.
inline constexpr std::size_t kLengthFieldSize = 4;
/// The size of the flag word at the start of every body.
inline constexpr std::size_t kFlagWordSize = 4;

/// A received body longer than this cannot be trusted: the stream ends rather than take
/// the memory. Messages of this system are a few hundred bytes. (The limit is below 2^31,
/// so a length with the top bit set is untrusted too.)
inline constexpr std::uint32_t kMaxBodyLength = 16u * 1024u * 1024u;

/// The first four bytes as a little-endian number; missing bytes count as zero.
/// NOTE: inline, and one load where the machine is little-endian: the reader takes every
/// frame's length and flag word this way.
inline std::uint32_t read_le32(std::string_view four_bytes)
{
    std::uint32_t n = 0;
    if constexpr (std::endian::native == std::endian::little) {
        if (four_bytes.size() >= 4) {
            std::memcpy(&n, four_bytes.data(), 4);
            return n;
        }
    }
    for (std::size_t i = 0; i < 4 && i < four_bytes.size(); ++i)
        n |= static_cast<std::uint32_t>(static_cast<unsigned char>(four_bytes[i])) << (8 * i);
    return n;
}
/// Appends the 4 bytes of `n`, little-endian, to `out`.
void append_le32(std::string& out, std::uint32_t n);
/// Writes the 4 bytes of `n`, little-endian, at `out`.
void write_le32(char* out, std::uint32_t n);

/// The whole frame for a message whose objects have already been replaced by TIDs.
std::string encode(std::uint32_t flags, const Value& message);

/// What a received body length allows (classify_body_length).
enum class BodyLength {
    Message,    ///< Holds a flag word and a message.
    TooShort,   ///< 0 to 3 bytes: read and dropped.
    Untrusted,  ///< Above kMaxBodyLength: the stream cannot go on.
};
/// Decides what a received body length allows, before any of the body is read.
inline BodyLength classify_body_length(std::uint32_t length)
{
    if (length > kMaxBodyLength)
        return BodyLength::Untrusted;
    if (length < kFlagWordSize)
        return BodyLength::TooShort;
    return BodyLength::Message;
}

/// A body taken apart by decode_body.
struct DecodedBody {
    std::uint32_t flags = 0;  ///< The flag word.
    Value message;            ///< The message, TIDs still plain numbers.
    std::string error;        ///< Empty unless the message broke a decoding limit.
};

/// Decodes a body (flag word and message). Bytes after the message are ignored.
[[nodiscard]] DecodedBody decode_body(std::string_view body);

}  // namespace rt::frame
