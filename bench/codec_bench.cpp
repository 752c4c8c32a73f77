// The codec figures: ENSTREAM and DESTREAM of three values against memcpy of the same
// bytes and against msgpack-c packing and unpacking the same value (numbers as doubles,
// as the runtime holds them).

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <msgpack.hpp>

#include "benchmarks.h"
#include "keep.h"
#include "objects/menu.h"
#include "ratio.h"
#include "transport/wire_codec.h"

namespace bench {

namespace {

// A batch long enough to time well: about this long for the subject.
constexpr double kBatchSeconds = 0.004;

rt::Value demo_menu()
{
    return rt::menu_bar({
        {"File",
         {
             {"Create MDI Child", "mdichild"},
             {"Test layout", "layout"},
             {"MessageBox", "msgbox"},
             {"Widgets", "widgets"},
             rt::MenuItem::separator(),
             {"Exit", "exit"},
         }},
        {"Help", {{"About", "about"}}},
    });
}

rt::Value thousand_numbers()
{
    rt::Array numbers;
    for (int i = 0; i < 1000; ++i)
        numbers.push_back(rt::Value(i * 37 % 100000));
    return rt::Value(std::move(numbers));
}

void pack(msgpack::packer<msgpack::sbuffer>& packer, const rt::Value& value)
{
    switch (value.kind()) {
    case rt::Kind::Logical:
        value.logical() ? packer.pack_true() : packer.pack_false();
        break;
    case rt::Kind::Number:
        packer.pack_double(value.number());
        break;
    case rt::Kind::String:
        packer.pack_str(static_cast<std::uint32_t>(value.string().size()));
        packer.pack_str_body(value.string().data(), static_cast<std::uint32_t>(value.string().size()));
        break;
    case rt::Kind::Array:
        packer.pack_array(static_cast<std::uint32_t>(value.array().size()));
        for (const rt::Value& element : value.array())
            pack(packer, element);
        break;
    default:
        packer.pack_nil();
        break;
    }
}

// How many calls of `once` make a batch of about kBatchSeconds.
template <class F>
int calibrate(F once)
{
    int count = 1;
    for (;;) {
        const double seconds = seconds_of([&] {
            for (int i = 0; i < count; ++i)
                once();
        });
        if (seconds >= kBatchSeconds / 4 || count >= (1 << 24))
            return std::max(1, static_cast<int>(count * kBatchSeconds / std::max(seconds, 1e-9)));
        count *= 4;
    }
}

template <class F>
std::function<void()> repeat(int count, F once)
{
    return [count, once] {
        for (int i = 0; i < count; ++i)
            once();
    };
}

int measure(const std::string& name, const rt::Value& value, int rounds)
{
    const std::string wire = rt::ENSTREAM(value);
    msgpack::sbuffer packed_buffer;
    msgpack::packer<msgpack::sbuffer> packed_packer(packed_buffer);
    pack(packed_packer, value);
    const std::string packed(packed_buffer.data(), packed_buffer.size());
    std::vector<char> copy(wire.size() + 1);
    std::string input;
    input.reserve(wire.size());

    auto enstream = [&] {
        const std::string bytes = rt::ENSTREAM(value);
        keep(bytes.data());
    };
    auto destream = [&] {
        input.assign(wire);
        const rt::Value decoded = rt::DESTREAM(input);
        keep(&decoded);
    };
    auto msgpack_pack = [&] {
        msgpack::sbuffer buffer;
        msgpack::packer<msgpack::sbuffer> packer(buffer);
        pack(packer, value);
        keep(buffer.data());
    };
    auto msgpack_unpack = [&] {
        const msgpack::object_handle handle = msgpack::unpack(packed.data(), packed.size());
        keep(&handle.get());
    };
    auto copy_bytes = [&] {
        std::memcpy(copy.data(), wire.data(), wire.size());
        keep(copy.data());
    };

    const int n = calibrate(enstream);
    const int m = calibrate(destream);
    std::printf("  %s: %zu bytes on the wire, %zu packed by msgpack\n", name.c_str(), wire.size(),
                packed.size());
    const Ratio enc_msgpack = speed_ratio(repeat(n, enstream), repeat(n, msgpack_pack), rounds);
    const Ratio enc_memcpy = speed_ratio(repeat(n, enstream), repeat(n, copy_bytes), rounds);
    const Ratio dec_msgpack = speed_ratio(repeat(m, destream), repeat(m, msgpack_unpack), rounds);
    const Ratio dec_memcpy = speed_ratio(repeat(m, destream), repeat(m, copy_bytes), rounds);
    char info[120];
    std::snprintf(info, sizeof info, "    ENSTREAM %.0f ns, DESTREAM %.0f ns a call",
                  enc_msgpack.subject_seconds / n * 1e9, dec_msgpack.subject_seconds / m * 1e9);
    int missed = 0;
    auto figure = [&](const std::string& what, const Ratio& ratio, double goal) {
        char goal_text[16];
        std::snprintf(goal_text, sizeof goal_text, ">= %.2f", goal);
        const bool met = ratio.median >= goal;
        missed += met ? 0 : 1;
        print_figure(what, ratio, goal_text, met);
    };
    figure("ENSTREAM / msgpack pack", enc_msgpack, 1.0);
    figure("ENSTREAM / memcpy (within 10 times)", enc_memcpy, 0.1);
    figure("DESTREAM / msgpack unpack", dec_msgpack, 1.0);
    print_figure("DESTREAM / memcpy (no goal)", dec_memcpy, "-", true);
    std::printf("%s\n", info);
    return missed;
}

}  // namespace

int run_codec_benchmarks(const Options& options)
{
    std::printf("Codec: speed against msgpack-c and against memcpy of the wire bytes\n");
    int missed = 0;
    missed += measure("an event", rt::array("event:lclick", 1), options.rounds);
    missed += measure("the demo's menu", demo_menu(), options.rounds);
    missed += measure("an array of 1000 numbers", thousand_numbers(), options.rounds);
    return missed;
}

}  // namespace bench
