#pragma once
/// @file
/// Reads the frames of one stream without doing any I/O: bytes go in with feed(), whole
/// frames come out of next(). Every rule about a body's length is decided here, so a frame
/// fed in one piece, byte by byte or in odd chunks reads the same.
///
/// @code
/// FrameReader reader;
/// for (;;) {
///     FrameReader::Result result = reader.next();
///     if (auto* need = std::get_if<FrameReader::NeedBytes>(&result)) {
///         reader.feed(read_from_somewhere(need->count));
///         continue;
///     }
///     ... a Frame, a DroppedFrame or a StreamEnd ...
/// }
/// @endcode

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "rtserver/runtime/value.h"

namespace rt::frame {

/// Turns the bytes of one stream into frames (see the file's description).
class FrameReader {
public:
    /// More bytes are needed. `count` of them complete the current step (the length field or
    /// the body), so a reader of a socket that asks for exactly that many never takes bytes
    /// of the next frame from the stream.
    struct NeedBytes {
        std::size_t count = 0;  ///< How many bytes complete the current step.
    };
    /// A whole frame: its flag word and its decoded message (TIDs still plain numbers).
    struct Frame {
        std::uint32_t flags = 0;  ///< The flag word.
        Value message;            ///< The decoded message.
        /// The body's length (flag word and encoded message): about what the decoded message
        /// holds, for those who bound what they keep.
        std::uint32_t body_length = 0;
        /// True when the sender waits for a reply (kAwaitBit).
        bool await() const;
    };
    /// A frame that was read whole and skipped; the stream goes on with the next one.
    struct DroppedFrame {
        std::string reason;  ///< Why, in one line (a body too short, a decoding limit).
    };
    /// The stream cannot go on (a length that cannot be trusted): every later next() gives
    /// the same end.
    struct StreamEnd {
        std::string reason;  ///< Why, in one line.
    };
    /// What next() gives.
    using Result = std::variant<NeedBytes, Frame, DroppedFrame, StreamEnd>;

    /// Adds bytes read from the stream.
    void feed(std::string_view bytes);
    /// Lets `read(char* out, std::size_t count)` write up to `count` bytes straight into the
    /// buffer, without a copy on the way; it returns how many it wrote, and so does fill().
    template <class Read>
    std::size_t fill(std::size_t count, Read&& read)
    {
        char* space = room_for(count);
        const std::size_t written = std::min<std::size_t>(read(space, count), count);
        m_size += written;
        return written;
    }
    /// How many more bytes complete the current step (the length field, then the body); 0
    /// when next() has a frame, a dropped frame or the end to give. What next() asks for in
    /// NeedBytes, without building a result.
    std::size_t needed() const;
    /// The next frame, dropped frame or end, or the bytes needed before one.
    [[nodiscard]] Result next();

    /// Bytes fed and not yet taken by a frame.
    std::size_t buffered() const { return m_size - m_offset; }

private:
    char* room_for(std::size_t count)
    {
        if (m_offset == 0 && m_capacity - m_size >= count)
            return m_bytes.get() + m_size;
        return make_room(count);
    }
    char* make_room(std::size_t count);
    std::string_view unread() const;
    void consume(std::size_t count);

    // NOTE: not a std::string: the room for a receive is written by the receive, so filling
    // it with zeros first, as growing a string does, would be wasted work on every frame.
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_capacity = 0;
    std::size_t m_size = 0;    // bytes fed
    std::size_t m_offset = 0;  // bytes at the front already taken
    std::optional<std::string> m_end;
};

}  // namespace rt::frame
