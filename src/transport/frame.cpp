#include "transport/frame.h"

#include "transport/wire_codec.h"

namespace rt::frame {

std::uint32_t read_le32(std::string_view b)
{
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < 4 && i < b.size(); ++i)
        n |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])) << (8 * i);
    return n;
}

void append_le32(std::string& out, std::uint32_t n)
{
    for (int i = 0; i < 4; ++i, n >>= 8)
        out += static_cast<char>(n & 0xFFu);
}

std::string encode(std::uint32_t flags, const Value& message)
{
    const std::string encoded = wire::encode(message);
    std::string out;
    out.reserve(kLengthFieldSize + kFlagWordSize + encoded.size());
    append_le32(out, static_cast<std::uint32_t>(kFlagWordSize + encoded.size()));
    append_le32(out, flags);
    out += encoded;
    return out;
}

BodyLength classify_body_length(std::uint32_t length)
{
    if (length > kMaxBodyLength)
        return BodyLength::Untrusted;
    if (length < kFlagWordSize)
        return BodyLength::TooShort;
    return BodyLength::Message;
}

DecodedBody decode_body(std::string_view body)
{
    DecodedBody out;
    out.flags = read_le32(body.substr(0, kFlagWordSize));
    wire::DecodeResult decoded = wire::decode(body.substr(std::min(body.size(), kFlagWordSize)));
    out.message = std::move(decoded.value);
    out.error = std::move(decoded.error);
    return out;
}

}  // namespace rt::frame
