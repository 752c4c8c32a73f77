#pragma once
// An exclusive lock on a file, taken without waiting, that other processes see: test
// programs claim loopback ports with it. The lock lasts until release(), or until the
// process ends.
//
//     const file_lock::Lock lock = file_lock::try_lock(path);
//     if (lock >= 0) { ...; file_lock::release(lock); }
//
// POSIX: flock(2) on the file (the lock of the open file description), which the Python
// test scripts take the same way. Windows: LockFileEx on the file's first byte.

#include <cstdint>
#include <string>

namespace platform::file_lock {

using Lock = std::intptr_t;
inline constexpr Lock kHeldElsewhere = -1;  // another open of the file holds the lock
inline constexpr Lock kCannotOpen = -2;     // the file could not be opened or created

// Opens the file (created when missing) and locks it: the lock, or kHeldElsewhere, or
// kCannotOpen.
Lock try_lock(const std::string& path);
void release(Lock lock);

}  // namespace platform::file_lock
