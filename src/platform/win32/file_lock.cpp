#include "platform/file_lock.h"

#include <windows.h>

namespace platform::file_lock {

Lock try_lock(const std::string& path)
{
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return kCannotOpen;
    OVERLAPPED first_byte{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first_byte)) {
        CloseHandle(file);
        return kHeldElsewhere;
    }
    // Kernel handles are small positive numbers: they never meet the results below zero.
    return reinterpret_cast<Lock>(file);
}

void release(Lock lock)
{
    if (lock >= 0)
        CloseHandle(reinterpret_cast<HANDLE>(lock));  // closing lets go of the lock
}

}  // namespace platform::file_lock
