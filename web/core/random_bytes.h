#pragma once
// Bytes from the kernel's random source, fit for secrets (Linux: getrandom(2)).

#include <cstddef>
#include <span>

namespace web {

// Fills `out`; throws std::system_error when the kernel gives none.
void fill_random(std::span<unsigned char> out);

}  // namespace web
