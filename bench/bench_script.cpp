#include "bench_script.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "rtserver/transport/frame.h"

namespace bench {

// The file: a step count, then per step a frame count and the frames, which carry their
// own lengths. Counts are 4-byte little-endian, like the frames' length fields.
void save_script(const Script& script, const std::string& path)
{
    std::string bytes;
    rt::frame::append_le32(bytes, static_cast<std::uint32_t>(script.steps.size()));
    for (const auto& step : script.steps) {
        rt::frame::append_le32(bytes, static_cast<std::uint32_t>(step.size()));
        for (const std::string& frame : step)
            bytes += frame;
    }
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open shows up here too, since writing to a failed stream leaves it failed.
    if (!out)
        throw std::runtime_error("script: cannot write " + path);
}

Script load_script(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty, so the first take32 throws.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::size_t pos = 0;
    auto take32 = [&]() {
        // pos never passes bytes.size(), so this subtraction cannot wrap.
        if (bytes.size() - pos < 4)
            throw std::runtime_error("script: " + path + " ends early");
        const std::uint32_t n = rt::frame::read_le32(std::string_view(bytes).substr(pos, 4));
        pos += 4;
        return n;
    };
    Script script;
    script.steps.resize(take32());
    for (auto& step : script.steps) {
        step.resize(take32());
        for (std::string& frame : step) {
            const std::size_t start = pos;
            const std::uint32_t length = take32();
            if (bytes.size() - pos < length)
                throw std::runtime_error("script: " + path + " ends inside a frame");
            pos += length;
            // start precedes the length field, so a 5-byte body yields a 9-byte frame.
            frame = bytes.substr(start, pos - start);
        }
    }
    // The bare server takes its step modulo this count, which therefore must not be zero.
    if (script.steps.empty())
        throw std::runtime_error("script: " + path + " has no steps");
    return script;
}

}  // namespace bench
