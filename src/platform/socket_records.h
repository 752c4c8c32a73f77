#pragma once
// What both socket layers share: the Windows-layout IPv4 address record that callers pass
// (the same bytes as the system's sockaddr_in on both platforms) and the host entry built
// from the system's hostent. Only the platform socket files include this header.

#include <cstddef>
#include <string>

#include "platform/sockets.h"

namespace platform::sockets {

// The size of an IPv4 address record (sockaddr_in).
inline constexpr std::size_t kAddressRecordSize = 16;

// Copies a caller's address record into the system's sockaddr_in at `out` (`size` bytes);
// false, with nothing copied, when the record or its stated length is shorter than that.
bool read_address_record(const std::string& record, int length, void* out, std::size_t size);

// The peer's address record as the system reported it: `length` bytes of `address`,
// clamped to 0..`size`.
std::string address_record(const void* address, long length, std::size_t size);

// The host entry of a hostent's fields: the aliases and addresses are null-terminated
// lists, each address `address_length` bytes.
HostEntry host_entry(const char* name, char* const* aliases, int address_type,
                     int address_length, char* const* addresses);

}  // namespace platform::sockets
