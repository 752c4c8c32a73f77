/*
 * Routes the global new and delete through malloc and free while keeping a running total of the
 * requested bytes. Allocation stores the size in front of the caller's memory, and deletion reads
 * it back to lower the total. The difference between two readings is the net growth in between.
 */
#include "heap_counter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::int64_t> g_live_bytes{0};

// Each block starts with a header that keeps its size, so that an unsized delete can
// count it off. Sixteen bytes keep the caller's part aligned for any fundamental type.
constexpr std::size_t kHeader = 16;

void* counted_allocate(std::size_t size) noexcept
{
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block)
        return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    // Relaxed order is enough, because the counter guards no other memory.
    g_live_bytes.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    // A request for 24 bytes takes 40 from malloc and returns the address 16 bytes in.
    return block + kHeader;
}

void counted_free(void* pointer) noexcept
{
    // Deleting null is legal, and there is no header to step back to.
    if (!pointer)
        return;
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    g_live_bytes.fetch_sub(static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(block)),
                           std::memory_order_relaxed);
    // The size has to be read before this, as the header goes with the block.
    std::free(block);
}

// The throwing forms of new may not return null, so failure becomes bad_alloc here.
void* allocate_or_throw(std::size_t size)
{
    if (void* p = counted_allocate(size))
        return p;
    throw std::bad_alloc();
}

}  // namespace

namespace bench {

std::int64_t live_heap_bytes()
{
    return g_live_bytes.load(std::memory_order_relaxed);
}

}  // namespace bench

// These forms belong together: a pointer from new is not the one malloc gave, so its delete must
// step back over the header.
void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_allocate(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }
