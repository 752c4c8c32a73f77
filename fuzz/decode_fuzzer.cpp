// Feeds arbitrary bytes to the value decoder, the frame body decoder and the frame reader
// (whole, and again split at a point the input chooses). Run it with a
// memory limit (-rss_limit_mb) so that input which makes the decoder take memory far
// beyond its size is reported, not just crashes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "transport/frame.h"
#include "transport/frame_reader.h"
#include "transport/wire_codec.h"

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
        const rt::frame::FrameReader::Result result = reader.next();
        if (const auto* need = std::get_if<rt::frame::FrameReader::NeedBytes>(&result)) {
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

    const rt::wire::DecodeResult result = rt::wire::decode(input);
    check(result.consumed <= input.size());
    if (!result.ok()) {
        check(result.value.is_nil());
        check(result.consumed == input.size());
    }

    // Reading value after value, as DESTREAM's callers do, always makes progress.
    std::string rest(input);
    while (!rest.empty()) {
        const std::size_t before = rest.size();
        rt::DESTREAM(rest);
        check(rest.size() < before);
    }

    const rt::frame::DecodedBody body = rt::frame::decode_body(input);
    check(body.error.empty() || body.message.is_nil());

    // The frames do not depend on how the bytes arrive.
    const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
    check(read_frames(input, split) == read_frames(input, size));
    return 0;
}
