// The codec figures: ENSTREAM and DESTREAM of three values against memcpy of the same
// bytes and against msgpack-c packing and unpacking the same value (numbers as doubles,
// as the runtime holds them). msgpack packs from a Value, as ENSTREAM does. The goal for
// DESTREAM is msgpack's unpacking to its own objects; msgpack unpacking and then building
// the same Value, as a server on msgpack would have to, is printed beside it without a goal.

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <msgpack.hpp>

#include "benchmarks.h"
#include "keep.h"
#include "rtserver/objects/menu.h"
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

// NOTE: the kinds are tested with the inline is_...() checks, as the codec tests them:
// Value::kind() is an out-of-line call.
void pack(msgpack::packer<msgpack::sbuffer>& packer, const rt::Value& value)
{
    if (value.is_number()) {
        packer.pack_double(value.number());
    } else if (value.is_string()) {
        const std::string& text = value.string();
        packer.pack_str(static_cast<std::uint32_t>(text.size()));
        packer.pack_str_body(text.data(), static_cast<std::uint32_t>(text.size()));
    } else if (value.is_array()) {
        packer.pack_array(static_cast<std::uint32_t>(value.array().size()));
        for (const rt::Value& element : value.array())
            pack(packer, element);
    } else if (value.is_logical()) {
        value.logical() ? packer.pack_true() : packer.pack_false();
    } else {
        packer.pack_nil();
    }
}

// The Value that an unpacked msgpack object stands for, built as the decoder builds its
// own: arrays reserved and filled in place.
rt::Value to_value(const msgpack::object& object)
{
    switch (object.type) {
    case msgpack::type::BOOLEAN:
        return rt::Value(object.via.boolean);
    case msgpack::type::FLOAT32:
    case msgpack::type::FLOAT64:
        return rt::Value(object.via.f64);
    case msgpack::type::POSITIVE_INTEGER:
        return rt::Value(static_cast<double>(object.via.u64));
    case msgpack::type::NEGATIVE_INTEGER:
        return rt::Value(static_cast<double>(object.via.i64));
    case msgpack::type::STR:
        return rt::Value(std::string_view(object.via.str.ptr, object.via.str.size));
    case msgpack::type::ARRAY: {
        auto elements = std::make_shared<rt::Array>();
        elements->reserve(object.via.array.size);
        for (std::uint32_t i = 0; i < object.via.array.size; ++i)
            elements->push_back(to_value(object.via.array.ptr[i]));
        return rt::Value(std::move(elements));
    }
    default:
        return rt::Value();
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
        const rt::Value unpacked = to_value(handle.get());
        keep(&unpacked);
    };
    auto msgpack_unpack_alone = [&] {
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
    const Ratio dec_msgpack_alone =
        speed_ratio(repeat(m, destream), repeat(m, msgpack_unpack_alone), rounds);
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
    figure("DESTREAM / msgpack unpack", dec_msgpack_alone, 1.0);
    print_figure("DESTREAM / msgpack unpack + Value (no goal)", dec_msgpack, "-", true);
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
