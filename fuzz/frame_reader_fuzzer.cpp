// Feeds arbitrary bytes to the frame reader, whole and again split at a point the input
// chooses: the frames must not depend on how the bytes arrive. Run it with a memory limit
// (-rss_limit_mb).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rtserver/transport/frame_reader.h"

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Every outcome of the reader over the input fed in two pieces, up to its first need for
// more bytes after the last one.
std::vector<std::string> read_frames(std::string_view input, std::size_t split)
{
    rt::frame::FrameReader reader;
    reader.feed(input.substr(0, split));
    std::vector<std::string> outcomes;
    bool second_fed = false;
    for (;;) {
        const std::size_t needed = reader.needed();
        const rt::frame::FrameReader::Result result = reader.next();
        const auto* need = std::get_if<rt::frame::FrameReader::NeedBytes>(&result);
        check(needed == (need ? need->count : 0));
        if (need) {
            check(need->count > 0);
            if (second_fed)
                return outcomes;
            reader.feed(input.substr(split));
            second_fed = true;
            continue;
        }
        if (const auto* frame = std::get_if<rt::frame::FrameReader::Frame>(&result)) {
            outcomes.push_back(std::to_string(frame->flags) + rt::debug_text(frame->message));
        } else if (const auto* dropped = std::get_if<rt::frame::FrameReader::DroppedFrame>(&result)) {
            check(!dropped->reason.empty());
            outcomes.push_back("dropped " + dropped->reason);
        } else {
            outcomes.push_back("end " + std::get<rt::frame::FrameReader::StreamEnd>(result).reason);
            return outcomes;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
    check(read_frames(input, split) == read_frames(input, size));
    return 0;
}
