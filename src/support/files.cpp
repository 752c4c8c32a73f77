/*
 * Checks handle values and passes the operations on to platform::files. The functions that take a
 * handle all go through native(), so a value it refuses gives false without a platform call and
 * last_error() keeps its code.
 */
#include "support/files.h"

#include <cmath>
#include <limits>
#include <optional>

#include "platform/files.h"

namespace rt::files {

namespace {
std::optional<platform::files::Handle> native(const Value& handle)
{
    if (!handle.is_number())
        return std::nullopt;
    const double n = handle.number();
    using Limits = std::numeric_limits<platform::files::Handle>;
    // Fractions are refused because the cast would truncate them: 3.5 would become 3, possibly
    // another file's handle.
    if (!std::isfinite(n) || n != std::trunc(n) || n < static_cast<double>(Limits::min()) ||
        n > static_cast<double>(Limits::max()) ||
        n == static_cast<double>(platform::files::kNoFile))
        return std::nullopt;
    return static_cast<platform::files::Handle>(n);
}
}  // namespace

bool is_open(const Value& handle)
{
    return native(handle).has_value();
}

bool seek_end(const Value& handle)
{
    const auto h = native(handle);
    return h && platform::files::seek_end(*h);
}

bool write(const Value& handle, std::string_view bytes)
{
    const auto h = native(handle);
    // A partial write counts as a failure, though its bytes may already be in the file.
    return h && platform::files::write(*h, bytes) == static_cast<std::int64_t>(bytes.size());
}

bool close(const Value& handle)
{
    const auto h = native(handle);
    return h && platform::files::close(*h);
}

std::optional<std::uint32_t> file_attributes(const std::string& path)
{
    return platform::files::file_attributes(path);
}

int last_error()
{
    return platform::files::last_error();
}

}  // namespace rt::files
