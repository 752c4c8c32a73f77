// The registry figure: the per-object cost of allocating a million TIDs against that of
// the first thousand (a thousand fresh registries of a thousand each: the same count).

#include <cstdio>
#include <memory>

#include "benchmarks.h"
#include "keep.h"
#include "ratio.h"
#include "session/object_registry.h"

namespace bench {

namespace {

class Thing final : public rt::Object {
public:
    std::string_view class_name() const override { return "Thing"; }
};

void allocate_in_fresh_registry(const rt::ObjectRef& object, int count)
{
    rt::ObjectRegistry registry;
    for (int i = 0; i < count; ++i)
        registry.allocate(object);
    keep(&registry);
}

}  // namespace

int run_registry_benchmarks(const Options& options)
{
    std::printf("Object registry: per-object speed of a million allocations against the first thousand\n");
    const rt::ObjectRef object = std::make_shared<Thing>();
    constexpr int kMillion = 1000000;
    constexpr int kThousand = 1000;
    const Ratio ratio = speed_ratio([&] { allocate_in_fresh_registry(object, kMillion); },
                                    [&] {
                                        for (int i = 0; i < kMillion / kThousand; ++i)
                                            allocate_in_fresh_registry(object, kThousand);
                                    },
                                    std::max(3, options.rounds / 3));
    // A speed ratio of 0.5 is a per-object cost twice the first thousand's.
    const bool met = ratio.median >= 0.5;
    print_figure("a million TIDs / the first thousand", ratio, ">= 0.50", met);
    std::printf("    %.1f ns per TID in a million, %.1f ns in the first thousand\n",
                ratio.subject_seconds / kMillion * 1e9, ratio.reference_seconds / kMillion * 1e9);
    return met ? 0 : 1;
}

}  // namespace bench
