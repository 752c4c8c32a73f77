// Reading a frame takes memory in proportion to its size, not to what it claims: the
// frame reader, fed as the connection feeds it (the length field, then the whole body),
// peaks at no more than 8 times the frame's length plus 1 MiB of heap for the worst frames
// we know how to build. This program's operator new counts the heap bytes in use.

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "rtserver/transport/frame.h"
#include "rtserver/transport/frame_reader.h"
#include "transport/wire_codec.h"

namespace {

std::atomic<std::size_t> g_heap_in_use{0};
std::atomic<std::size_t> g_heap_peak{0};

// Each block carries its size in front, so that delete can subtract it.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* counted_allocate(std::size_t size)
{
    void* block = std::malloc(size + kHeader);
    if (!block)
        throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    const std::size_t now = g_heap_in_use.fetch_add(size) + size;
    std::size_t peak = g_heap_peak.load();
    while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(block) + kHeader;
}

void counted_free(void* pointer)
{
    if (!pointer)
        return;
    void* block = static_cast<char*>(pointer) - kHeader;
    g_heap_in_use.fetch_sub(*static_cast<std::size_t*>(block));
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size)
{
    return counted_allocate(size);
}
void* operator new[](std::size_t size)
{
    return counted_allocate(size);
}
void operator delete(void* pointer) noexcept
{
    counted_free(pointer);
}
void operator delete[](void* pointer) noexcept
{
    counted_free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept
{
    counted_free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept
{
    counted_free(pointer);
}

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

std::string field(std::size_t n)
{
    const std::string digits = std::to_string(n);
    return std::string(12 - digits.size(), ' ') + digits;
}

// A frame around an encoded message, whatever its length field would say.
std::string frame_of(const std::string& encoded)
{
    std::string out;
    rt::frame::append_le32(out, static_cast<std::uint32_t>(rt::frame::kFlagWordSize + encoded.size()));
    rt::frame::append_le32(out, 0);
    return out + encoded;
}

// Arrays of `inner` elements each, as many as fit in `budget` values.
std::string arrays_of(std::size_t inner, const std::string& element)
{
    const std::size_t outer = (rt::wire::kMaxDecodedElements - 1) / (inner + 1);
    std::string out = "A" + field(outer);
    for (std::size_t i = 0; i < outer; ++i) {
        out += "A" + field(inner);
        for (std::size_t k = 0; k < inner; ++k)
            out += element;
    }
    return out;
}

struct WorstFrame {
    const char* what;
    std::string encoded;
};

TEST(FrameMemory, TheWorstFramesPeakBelowEightTimesTheirLengthPlusOneMebibyte)
{
    const std::size_t body_room = rt::frame::kMaxBodyLength - rt::frame::kFlagWordSize;
    const std::size_t most_nils = rt::wire::kMaxDecodedElements - 1;
    const WorstFrame frames[] = {
        {"an array of nils at the element limit", "A" + field(most_nils) + std::string(most_nils, 'U')},
        {"an array of nils that pads at the end",
         "A" + field(most_nils) + std::string(most_nils - rt::wire::kMaxMissingElements, 'U')},
        {"sixteen million nils, up to the body limit",
         "A" + field(body_room - 13) + std::string(body_room - 13, 'U')},
        {"empty arrays at the element limit", arrays_of(0, "")},
        {"arrays of one nil", arrays_of(1, "U")},
        {"empty strings at the element limit", "A" + field(most_nils) + [&] {
             std::string s;
             for (std::size_t i = 0; i < most_nils; ++i)
                 s += "C" + field(0);
             return s;
         }()},
        {"strings of 16 bytes", "A" + field(most_nils) + [&] {
             std::string s;
             for (std::size_t i = 0; i < most_nils; ++i)
                 s += "C" + field(16) + std::string(16, 's');
             return s;
         }()},
        {"one string up to the body limit", "C" + field(body_room - 13) + std::string(body_room - 13, 's')},
        // Every level claims as many elements as the bytes after it allow, so that each
        // would reserve room for about as many elements as the whole frame has bytes.
        {"nested arrays that each claim the most they may", [] {
             std::string tail = "U";
             for (int level = 0; level < rt::wire::kMaxNestingDepth; ++level)
                 tail = "A" + field(tail.size() + rt::wire::kMaxMissingElements) + tail;
             return tail;
         }()},
        {"arrays nested to the depth limit", [] {
             std::string s;
             for (int i = 0; i < rt::wire::kMaxNestingDepth; ++i)
                 s += "A" + field(1);
             return s + "U";
         }()},
    };
    for (const WorstFrame& worst : frames) {
        std::string bytes = frame_of(worst.encoded);
        const std::size_t length = bytes.size();
        const std::size_t before = g_heap_in_use.load();
        g_heap_peak.store(before);
        {
            rt::frame::FrameReader reader;
            reader.feed(std::string_view(bytes).substr(0, rt::frame::kLengthFieldSize));
            ASSERT_TRUE(std::holds_alternative<rt::frame::FrameReader::NeedBytes>(reader.next()));
            reader.feed(std::string_view(bytes).substr(rt::frame::kLengthFieldSize));
            const rt::frame::FrameReader::Result result = reader.next();
            EXPECT_FALSE(std::holds_alternative<rt::frame::FrameReader::NeedBytes>(result)) << worst.what;
            EXPECT_FALSE(std::holds_alternative<rt::frame::FrameReader::StreamEnd>(result)) << worst.what;
        }
        const std::size_t peak = g_heap_peak.load() - before;
        // NOTE: the connection's receive buffer, one more length, is not counted here; the
        // bound leaves room for it.
        EXPECT_LE(peak, 8 * length + kMiB) << worst.what << ": " << length << " bytes";
        std::printf("%-45s %9zu bytes, peak %10zu heap bytes (%.2f x its length)\n", worst.what,
                    length, peak, static_cast<double>(peak) / static_cast<double>(length));
    }
}

}  // namespace
