/*
 * Wraps Win32 file calls, passing handles as the portable Handle type and turning failures into
 * plain return values. The cause stays in the thread's last-error value, so last_error() must be
 * asked before another system call replaces it.
 */
#include "platform/files.h"

#include <algorithm>

#include <windows.h>

namespace platform::files {

namespace {
HANDLE to_native(Handle file)
{
    return reinterpret_cast<HANDLE>(file);
}
}  // namespace

Handle create_file(const std::string& name, std::uint32_t access, std::uint32_t share,
                   std::uint32_t disposition, std::uint32_t attributes)
{
    HANDLE h = CreateFileA(name.c_str(), access, share, nullptr, disposition, attributes, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return kNoFile;
    return reinterpret_cast<Handle>(h);
}

bool seek_end(Handle file)
{
    LARGE_INTEGER zero{};
    return SetFilePointerEx(to_native(file), zero, nullptr, FILE_END) != 0;
}

std::int64_t write(Handle file, std::string_view bytes)
{
    std::int64_t total = 0;
    while (total < static_cast<std::int64_t>(bytes.size())) {
        // WriteFile takes a 32-bit count, so 3 GiB goes out as three chunks of 1 GiB.
        const DWORD chunk = static_cast<DWORD>(
            std::min<std::int64_t>(static_cast<std::int64_t>(bytes.size()) - total, 1 << 30));
        DWORD written = 0;
        // Chunks written before a failure stay in the file, though the result is -1.
        if (!WriteFile(to_native(file), bytes.data() + total, chunk, &written, nullptr))
            return -1;
        // Stopping here prevents an endless loop; the caller sees a count below the size.
        if (written == 0)
            break;
        total += written;
    }
    return total;
}

bool close(Handle file)
{
    return CloseHandle(to_native(file)) != 0;
}

std::optional<std::uint32_t> file_attributes(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return std::nullopt;
    return attributes;
}

int last_error()
{
    return static_cast<int>(GetLastError());
}

}  // namespace platform::files
