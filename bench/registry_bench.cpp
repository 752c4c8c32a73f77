// The registry figure: the per-object cost of allocating a million TIDs against that of
// the first thousand (a thousand fresh registries of a thousand each: the same count).
//
// NOTE: the table of a million takes 16 MB, which the allocator would give back to the
// system when the table is freed, so that every round took its pages afresh, while each
// small registry reuses the memory of the one before it. Where a page fault costs
// microseconds (in a virtual machine) that alone made a TID in the big table look five or
// six times as dear. Freed memory stays in the process while the figure is measured, so
// that both sides measure the registry's own work.

#include <cstdio>
#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "benchmarks.h"
#include "keep.h"
#include "ratio.h"
#include "rtserver/session/object_registry.h"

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

// While it lives, memory that the program frees stays with the process (glibc's allocator
// gives the top of its heap back beyond 128 KiB).
class FreedMemoryKept {
public:
    FreedMemoryKept()
    {
#ifdef __GLIBC__
        mallopt(M_TRIM_THRESHOLD, kKeepAll);
#endif
    }
    ~FreedMemoryKept()
    {
#ifdef __GLIBC__
        mallopt(M_TRIM_THRESHOLD, kDefaultTrimThreshold);
#endif
    }
    FreedMemoryKept(const FreedMemoryKept&) = delete;
    FreedMemoryKept& operator=(const FreedMemoryKept&) = delete;

private:
    static constexpr int kKeepAll = 1 << 30;
    static constexpr int kDefaultTrimThreshold = 128 * 1024;
};

}  // namespace

int run_registry_benchmarks(const Options& options)
{
    std::printf("Object registry: per-object speed of a million allocations against the first thousand\n");
    const rt::ObjectRef object = std::make_shared<Thing>();
    constexpr int kMillion = 1000000;
    constexpr int kThousand = 1000;
    const FreedMemoryKept kept;
    allocate_in_fresh_registry(object, kMillion);  // the process takes the table's memory once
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
