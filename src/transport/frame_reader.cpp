#include "rtserver/transport/frame_reader.h"

#include <algorithm>
#include <cstring>

#include "rtserver/transport/frame.h"

namespace rt::frame {

namespace {

// Emptied buffers larger than this are given back; messages of this system are far smaller.
constexpr std::size_t kKeptBufferCapacity = 64 * 1024;
// The first buffer holds most messages whole.
constexpr std::size_t kFirstBufferCapacity = 512;

}  // namespace

bool FrameReader::Frame::await() const
{
    return (flags & kAwaitBit) != 0;
}

void FrameReader::feed(std::string_view bytes)
{
    fill(bytes.size(), [&](char* out, std::size_t count) {
        if (count > 0)
            std::memcpy(out, bytes.data(), count);
        return count;
    });
}

char* FrameReader::make_room(std::size_t count)
{
    // Taken bytes are dropped only when they are most of the buffer, so that feeding byte
    // by byte stays linear.
    if (m_offset > 0 && m_offset >= m_size / 2) {
        std::memmove(m_bytes.get(), m_bytes.get() + m_offset, m_size - m_offset);
        m_size -= m_offset;
        m_offset = 0;
    }
    if (m_capacity - m_size < count) {
        // Grows by doubling at least, so that a body fed in many pieces is copied a bounded
        // number of times.
        const std::size_t capacity =
            std::max({m_size + count, 2 * m_capacity, kFirstBufferCapacity});
        auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
        if (m_size > 0)
            std::memcpy(bytes.get(), m_bytes.get(), m_size);
        m_bytes = std::move(bytes);
        m_capacity = capacity;
    }
    return m_bytes.get() + m_size;
}

std::string_view FrameReader::unread() const
{
    return std::string_view(m_bytes.get() + m_offset, m_size - m_offset);
}

void FrameReader::consume(std::size_t count)
{
    m_offset += count;
    if (m_offset == m_size) {
        // A frame far larger than the usual ones does not keep its memory after it is read.
        if (m_capacity > kKeptBufferCapacity) {
            m_bytes.reset();
            m_capacity = 0;
        }
        m_size = 0;
        m_offset = 0;
    }
}

std::size_t FrameReader::needed() const
{
    if (m_end)
        return 0;
    const std::string_view bytes = unread();
    if (bytes.size() < kLengthFieldSize)
        return kLengthFieldSize - bytes.size();
    const std::uint32_t length = read_le32(bytes);
    if (classify_body_length(length) == BodyLength::Untrusted)
        return 0;
    const std::size_t whole = kLengthFieldSize + length;
    return bytes.size() < whole ? whole - bytes.size() : 0;
}

FrameReader::Result FrameReader::next()
{
    if (const std::size_t count = needed())
        return NeedBytes{count};
    if (m_end)
        return StreamEnd{*m_end};
    const std::string_view bytes = unread();
    const std::uint32_t length = read_le32(bytes);
    if (classify_body_length(length) == BodyLength::Untrusted) {
        m_end = "frame body length " + std::to_string(length) + " exceeds the limit of " +
                std::to_string(kMaxBodyLength) + " bytes";
        return StreamEnd{*m_end};
    }
    const std::size_t whole = kLengthFieldSize + length;
    const std::string_view body = bytes.substr(kLengthFieldSize, length);
    if (classify_body_length(length) == BodyLength::TooShort) {
        consume(whole);
        return DroppedFrame{"a frame of " + std::to_string(length) +
                            " bytes: too short for a flag word"};
    }
    DecodedBody decoded = decode_body(body);
    consume(whole);
    if (!decoded.error.empty())
        return DroppedFrame{std::move(decoded.error)};
    return Frame{decoded.flags, std::move(decoded.message), length};
}

}  // namespace rt::frame
