#pragma once
// Bytes that operator new has handed out and that are not yet deleted, in this process.
// Linking heap_counter.cpp replaces the global operator new and delete to count them
// (requested sizes, without the allocator's own overhead).

#include <cstdint>

namespace bench {

std::int64_t live_heap_bytes();

}  // namespace bench
