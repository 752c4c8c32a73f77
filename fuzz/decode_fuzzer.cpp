// Feeds arbitrary bytes to the value decoder and the frame body decoder. Run it with a
// memory limit (-rss_limit_mb) so that input which makes the decoder take memory far beyond
// its size is reported, not just crashes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rtserver/transport/frame.h"
#include "transport/wire_codec.h"

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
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
        check(result.error.rfind("decode: ", 0) == 0);
    } else {
        // What was decoded encodes to no more values than the limit allows.
        check(rt::wire::encode(result.value).size() <= 13 * rt::wire::kMaxDecodedElements +
                                                          input.size());
    }

    // Reading value after value, as DESTREAM's callers do, always makes progress.
    // NOTE: on a view, not by DESTREAM itself: its erasing from the front makes a long run
    // of one-byte values quadratic in the harness (a campaign's "slow unit").
    std::string_view rest = input;
    while (!rest.empty()) {
        const rt::wire::DecodeResult next = rt::wire::decode(rest);
        check(next.consumed > 0 && next.consumed <= rest.size());
        rest.remove_prefix(next.consumed);
    }
    std::string destreamed(input);
    const rt::Value first = rt::DESTREAM(destreamed);
    check(destreamed.size() == input.size() - result.consumed);
    check(first == result.value);

    const rt::frame::DecodedBody body = rt::frame::decode_body(input);
    check(body.error.empty() || body.message.is_nil());
    return 0;
}
