#pragma once
// Keeps the optimiser from dropping work whose result nothing reads.

namespace bench {

inline void keep(const void* p)
{
    asm volatile("" : : "r"(p) : "memory");
}

}  // namespace bench
