#include "transport/frame_reader.h"

#include <algorithm>
#include <cstring>

#include "transport/frame.h"

namespace rt::frame {

namespace {

// Emptied buffers larger than this are given back; messages of this system are far smaller.
constexpr std::size_t kKeptBufferCapacity = 64 * 1024;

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
    if (m_offset > 0 && m_offset >= m_buffer.size() / 2) {
        m_buffer.erase(0, m_offset);
        m_offset = 0;
    }
    const std::size_t filled = m_buffer.size();
    m_buffer.resize(filled + count);
    return m_buffer.data() + filled;
}

void FrameReader::keep_filled(std::size_t room, std::size_t written)
{
    m_buffer.resize(m_buffer.size() - room + std::min(written, room));
}

std::string_view FrameReader::unread() const
{
    return std::string_view(m_buffer).substr(m_offset);
}

void FrameReader::consume(std::size_t count)
{
    m_offset += count;
    if (m_offset == m_buffer.size()) {
        // A frame far larger than the usual ones does not keep its memory after it is read.
        if (m_buffer.capacity() > kKeptBufferCapacity)
            std::string().swap(m_buffer);
        m_buffer.clear();
        m_offset = 0;
    }
}

FrameReader::Result FrameReader::next()
{
    if (m_end)
        return StreamEnd{*m_end};
    const std::string_view bytes = unread();
    if (bytes.size() < kLengthFieldSize)
        return NeedBytes{kLengthFieldSize - bytes.size()};

    const std::uint32_t length = read_le32(bytes);
    if (classify_body_length(length) == BodyLength::Untrusted) {
        m_end = "frame body length " + std::to_string(length) + " exceeds the limit of " +
                std::to_string(kMaxBodyLength) + " bytes";
        return StreamEnd{*m_end};
    }
    const std::size_t whole = kLengthFieldSize + length;
    if (bytes.size() < whole)
        return NeedBytes{whole - bytes.size()};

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
    return Frame{decoded.flags, std::move(decoded.message)};
}

}  // namespace rt::frame
