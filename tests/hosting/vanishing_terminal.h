#pragma once
// What the tests of a terminal that vanishes share: a bare terminal's first steps on a
// connected socket, and the server's files.

#include <sys/socket.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <variant>

#include "rtserver/transport/frame_reader.h"
#include "rtserver/wire.h"

namespace vanishing {

inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads the server's frames until the awaited "#RtcMain": the setup is done and the server
// waits for the terminal. False when the stream ended first or nothing came for 10 s.
inline bool read_setup(int fd)
{
    const timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    rt::frame::FrameReader reader;
    for (;;) {
        const auto result = reader.next();
        if (const auto* need = std::get_if<rt::frame::FrameReader::NeedBytes>(&result)) {
            std::string piece(need->count, '\0');
            const ssize_t n = ::recv(fd, piece.data(), piece.size(), 0);
            if (n <= 0)
                return false;
            reader.feed(std::string_view(piece.data(), static_cast<std::size_t>(n)));
            continue;
        }
        const auto* frame = std::get_if<rt::frame::FrameReader::Frame>(&result);
        if (!frame)
            return false;
        if (frame->message.array().at(0) == rt::Value(std::string(rt::kMainLoopCommand)))
            return true;
    }
}

}  // namespace vanishing
