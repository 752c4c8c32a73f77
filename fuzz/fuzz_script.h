#pragma once
// What the fuzz targets that read their input as a script share: the input read a byte at a
// time, and a check that stops the run where it fails.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace fuzzing {

inline void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The input, read a byte at a time; zeros once it is used up. go_to() goes back (or on) to
// a place that at() gave, for a step that is repeated.
class Script {
public:
    Script(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_at >= m_size; }
    std::size_t at() const { return m_at; }
    void go_to(std::size_t at) { m_at = at; }
    std::uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::size_t word() { return byte() | std::size_t{byte()} << 8; }
    std::string_view bytes(std::size_t count)
    {
        count = std::min(count, m_size - std::min(m_at, m_size));
        const std::string_view taken(reinterpret_cast<const char*>(m_data) + m_at, count);
        m_at += count;
        return taken;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

}  // namespace fuzzing
