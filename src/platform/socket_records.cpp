/*
 * Copies address and host data between system structures and strings that own their bytes.
 */
#include "platform/socket_records.h"

#include <algorithm>
#include <cstring>

namespace platform::sockets {

bool read_address_record(const std::string& record, int length, void* out, std::size_t size)
{
    // The sign is tested first, because -1 cast to size_t would pass as a huge length.
    if (length < 0 || static_cast<std::size_t>(length) < size || record.size() < size)
        return false;
    std::memcpy(out, record.data(), size);
    return true;
}

std::string address_record(const void* address, long length, std::size_t size)
{
    // A reported length of 28 with a size of 16 yields 16 bytes.
    const auto n = static_cast<std::size_t>(std::clamp<long>(length, 0, static_cast<long>(size)));
    return std::string(static_cast<const char*>(address), n);
}

HostEntry host_entry(const char* name, char* const* aliases, int address_type,
                     int address_length, char* const* addresses)
{
    HostEntry entry;
    entry.name = name ? name : "";
    for (char* const* a = aliases; a && *a; ++a)
        entry.aliases.emplace_back(*a);
    entry.address_type = address_type;
    entry.address_length = address_length;
    for (char* const* a = addresses; a && *a; ++a)
        entry.addresses.emplace_back(*a, static_cast<std::size_t>(address_length));
    return entry;
}

}  // namespace platform::sockets
