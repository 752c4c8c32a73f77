#include "rtserver/transport/frame.h"

#include "transport/wire_codec.h"

namespace rt::frame {

void write_le32(char* out, std::uint32_t n)
{
    // Lowest byte first: 0x12345678 is written as 78 56 34 12.
    for (int i = 0; i < 4; ++i, n >>= 8)
        out[i] = static_cast<char>(n & 0xFFu);
}

void append_le32(std::string& out, std::uint32_t n)
{
    char bytes[4];
    write_le32(bytes, n);
    out.append(bytes, sizeof bytes);
}

std::string encode(std::uint32_t flags, const Value& message)
{
    const std::size_t body_length = kFlagWordSize + wire::encoded_size(message);
    std::string out(kLengthFieldSize + body_length, '\0');
    write_le32(out.data(), static_cast<std::uint32_t>(body_length));
    write_le32(out.data() + kLengthFieldSize, flags);
    wire::encode_into(out.data() + kLengthFieldSize + kFlagWordSize, message);
    return out;
}

DecodedBody decode_body(std::string_view body)
{
    DecodedBody out;
    out.flags = read_le32(body.substr(0, kFlagWordSize));
    // The clamp keeps substr from throwing on a body shorter than the flag word; the decoder then
    // gets an empty view.
    wire::DecodeResult decoded = wire::decode(body.substr(std::min(body.size(), kFlagWordSize)));
    out.message = std::move(decoded.value);
    out.error = std::move(decoded.error);
    return out;
}

}  // namespace rt::frame
