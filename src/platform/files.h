#pragma once
// Thin file calls with the Win32 conventions on every platform: handles are numbers, -1 is
// "no file" and the error result, flags use the Win32 values (platform/win32_codes.h), and
// last_error() gives Win32 error codes (the POSIX build translates errno into them).
//
// POSIX emulation of create_file:
// - dispositions map to open(2) flags (O_CREAT, O_EXCL; truncation happens after the
//   sharing check, as on Windows); a directory cannot be opened (error 5);
// - a handle with write access is opened read-write where the file allows it, so that it
//   can carry the sharing locks below;
// - attribute kReadOnly gives mode 0444 to a file that the call creates; the other
//   attributes have no POSIX counterpart and are ignored;
// - sharing is emulated with open-file-description locks (F_OFD_SETLK) on four bytes far
//   beyond any real data: every handle holds a shared lock on "I read", "I write",
//   "I deny reading", "I deny writing" as they apply, and a new open fails with error 32
//   when its access meets another handle's denial or its denial meets another handle's
//   access. These locks bind handles in the same process as well. NOTE: the test and the
//   taking of the locks are two steps, so two opens racing in the same instant can both
//   succeed; handles that other programs open with plain open(2) are not seen at all.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rtserver/platform/win32_codes.h"

namespace platform::files {

using Handle = std::intptr_t;
inline constexpr Handle kNoFile = -1;

// CreateFileA(name, access, share, no security, disposition, attributes, no template).
Handle create_file(const std::string& name, std::uint32_t access, std::uint32_t share,
                   std::uint32_t disposition, std::uint32_t attributes);

// Moves to the end of the file; false on failure. On POSIX every later write through this
// handle goes to the end of the file as it is then (O_APPEND), as appending needs when
// other processes append too; on Windows the sharing modes keep other writers out.
bool seek_end(Handle file);

// Writes all the bytes; the number written, or -1 on failure.
std::int64_t write(Handle file, std::string_view bytes);

// Closes the handle; false on failure.
bool close(Handle file);

// GetFileAttributesA: the attributes, or nothing when the path cannot be examined. POSIX:
// a directory gives kAttrDirectory, a character or block device kAttrDevice, anything else
// kAttrNormal; kAttrReadOnly replaces kAttrNormal (or joins the others) when the owner may
// not write.
std::optional<std::uint32_t> file_attributes(const std::string& path);

// The Win32 error code of the last failed call of this header on this thread. On Windows it
// is GetLastError(): read it before any other system call.
int last_error();

}  // namespace platform::files
