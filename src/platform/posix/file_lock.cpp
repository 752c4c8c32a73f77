/*
 * Takes an flock lock whose Lock value is the open descriptor itself, so release only has to close
 * it.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform::file_lock {

Lock try_lock(const std::string& path)
{
    // Without O_CLOEXEC a program started meanwhile would inherit the descriptor and keep the lock
    // held.
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (file < 0)
        return kCannotOpen;
    if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
        ::close(file);
        return kHeldElsewhere;
    }
    return file;
}

void release(Lock lock)
{
    if (lock >= 0)
        ::close(static_cast<int>(lock));
}

}  // namespace platform::file_lock
