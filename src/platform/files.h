#pragma once
// Thin file calls with the Win32 conventions on every platform: handles are numbers, -1 is
// "no file" and the error result, flags use the Win32 values, and last_error() gives Win32
// error codes (the POSIX build translates errno into them).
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

namespace platform::files {

using Handle = std::intptr_t;
inline constexpr Handle kNoFile = -1;

// Creation dispositions.
inline constexpr std::uint32_t kCreateNew = 1;
inline constexpr std::uint32_t kCreateAlways = 2;
inline constexpr std::uint32_t kOpenExisting = 3;
inline constexpr std::uint32_t kOpenAlways = 4;
inline constexpr std::uint32_t kTruncateExisting = 5;

// Access rights.
inline constexpr std::uint32_t kGenericRead = 0x80000000u;
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;

// Sharing modes.
inline constexpr std::uint32_t kShareRead = 1;
inline constexpr std::uint32_t kShareWrite = 2;

// File attributes.
inline constexpr std::uint32_t kAttrReadOnly = 1;
inline constexpr std::uint32_t kAttrHidden = 2;
inline constexpr std::uint32_t kAttrSystem = 4;
inline constexpr std::uint32_t kAttrDirectory = 16;
inline constexpr std::uint32_t kAttrArchive = 32;
inline constexpr std::uint32_t kAttrDevice = 64;
inline constexpr std::uint32_t kAttrNormal = 128;

// Win32 error codes that the POSIX build produces.
inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorPathNotFound = 3;
inline constexpr int kErrorTooManyOpenFiles = 4;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorInvalidHandle = 6;
inline constexpr int kErrorGenFailure = 31;
inline constexpr int kErrorSharingViolation = 32;
inline constexpr int kErrorFileExists = 80;
inline constexpr int kErrorInvalidParameter = 87;
inline constexpr int kErrorDiskFull = 112;
inline constexpr int kErrorFilenameTooLong = 206;

// CreateFileA(name, access, share, no security, disposition, attributes, no template).
Handle create_file(const std::string& name, std::uint32_t access, std::uint32_t share,
                   std::uint32_t disposition, std::uint32_t attributes);

// Moves to the end of the file; false on failure.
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
