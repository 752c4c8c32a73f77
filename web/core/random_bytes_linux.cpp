#include "random_bytes.h"

#include <cerrno>
#include <system_error>

#include <sys/random.h>

namespace web {

void fill_random(std::span<unsigned char> out)
{
    std::size_t filled = 0;
    while (filled < out.size()) {
        // NOTE: getrandom blocks only until the kernel's pool is first seeded, and returns
        // up to 256 bytes at once whatever the signals.
        const ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(n);
    }
}

}  // namespace web
