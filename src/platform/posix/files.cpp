#include "platform/files.h"

#include <cerrno>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::files {

namespace {

thread_local int g_last_error = 0;

int win32_error(int posix_error)
{
    switch (posix_error) {
    case ENOENT: return win32::kErrorFileNotFound;
    case ENOTDIR: return win32::kErrorPathNotFound;
    case EMFILE:
    case ENFILE: return win32::kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY: return win32::kErrorAccessDenied;
    case EBADF: return win32::kErrorInvalidHandle;
    case EAGAIN: return win32::kErrorSharingViolation;  // a lock held by another handle
    case EEXIST: return win32::kErrorFileExists;
    case EINVAL: return win32::kErrorInvalidParameter;
    case ENOSPC:
    case EDQUOT: return win32::kErrorDiskFull;
    case ENAMETOOLONG: return win32::kErrorFilenameTooLong;
    default: return win32::kErrorGenFailure;
    }
}

void set_error(int win32_code)
{
    g_last_error = win32_code;
}

void set_error_from_errno()
{
    g_last_error = win32_error(errno);
}

// The sharing locks: one byte per property of a handle, far past any real data (and past
// the record locks that programs take on their own files).
enum class ShareByte { Reading = 0, Writing = 1, DenyingRead = 2, DenyingWrite = 3 };
constexpr off_t kShareLockBase = std::numeric_limits<off_t>::max() - 16;

#ifdef F_OFD_SETLK
struct flock share_lock(short type, ShareByte byte)
{
    struct flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kShareLockBase + static_cast<off_t>(byte);
    lock.l_len = 1;
    lock.l_pid = 0;  // required for open-file-description locks
    return lock;
}

// Whether another handle holds the byte. A failed query does not block the open.
bool held_elsewhere(int fd, ShareByte byte)
{
    struct flock lock = share_lock(F_WRLCK, byte);
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0)
        return false;
    return lock.l_type != F_UNLCK;
}

bool hold(int fd, ShareByte byte)
{
    struct flock lock = share_lock(F_RDLCK, byte);
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// 0 when the new handle may coexist with the others, else the Win32 error.
int claim_sharing(int fd, bool can_lock, std::uint32_t access, std::uint32_t share)
{
    const bool reads = access & win32::kGenericRead;
    const bool writes = access & win32::kGenericWrite;
    const bool denies_read = !(share & win32::kShareRead);
    const bool denies_write = !(share & win32::kShareWrite);
    if ((reads && held_elsewhere(fd, ShareByte::DenyingRead)) ||
        (writes && held_elsewhere(fd, ShareByte::DenyingWrite)) ||
        (denies_read && held_elsewhere(fd, ShareByte::Reading)) ||
        (denies_write && held_elsewhere(fd, ShareByte::Writing)))
        return win32::kErrorSharingViolation;
    // NOTE: read locks need a descriptor open for reading; a write-only handle (a file
    // that its owner may not read) is checked but cannot be seen by later opens.
    if (!can_lock)
        return 0;
    const std::pair<bool, ShareByte> properties[] = {{reads, ShareByte::Reading},
                                                     {writes, ShareByte::Writing},
                                                     {denies_read, ShareByte::DenyingRead},
                                                     {denies_write, ShareByte::DenyingWrite}};
    for (const auto& [applies, byte] : properties)
        if (applies && !hold(fd, byte))
            return win32_error(errno);
    return 0;
}
#else
int claim_sharing(int, bool, std::uint32_t, std::uint32_t)
{
    return 0;  // no open-file-description locks here: sharing is not enforced
}
#endif

}  // namespace

Handle create_file(const std::string& name, std::uint32_t access, std::uint32_t share,
                   std::uint32_t disposition, std::uint32_t attributes)
{
    const bool reads = access & win32::kGenericRead;
    const bool writes = access & win32::kGenericWrite;
    int creation = 0;
    bool truncate = false;
    switch (disposition) {
    case win32::kCreateNew: creation = O_CREAT | O_EXCL; break;
    case win32::kCreateAlways: creation = O_CREAT; truncate = true; break;
    case win32::kOpenExisting: break;
    case win32::kOpenAlways: creation = O_CREAT; break;
    case win32::kTruncateExisting:
        if (!writes) {  // Windows truncates only for a handle that may write
            set_error(win32::kErrorInvalidParameter);
            return kNoFile;
        }
        truncate = true;
        break;
    default: set_error(win32::kErrorInvalidParameter); return kNoFile;
    }
    const mode_t mode = (attributes & win32::kAttrReadOnly) ? 0444 : 0666;
    const int flags = O_CLOEXEC | O_NOCTTY | creation;

    // A handle that writes is opened read-write where possible so that it can hold locks.
    bool can_lock = true;
    int fd;
    if (writes) {
        fd = ::open(name.c_str(), flags | O_RDWR, mode);
        if (fd < 0 && errno == EACCES && !reads) {
            fd = ::open(name.c_str(), flags | O_WRONLY, mode);
            can_lock = false;
        }
    } else {
        fd = ::open(name.c_str(), flags | O_RDONLY, mode);
    }
    if (fd < 0) {
        set_error_from_errno();
        return kNoFile;
    }

    auto fail = [fd](int code) {
        ::close(fd);
        set_error(code);
        return kNoFile;
    };
    struct stat info{};
    if (fstat(fd, &info) != 0)
        return fail(win32_error(errno));
    if (S_ISDIR(info.st_mode))
        return fail(win32::kErrorAccessDenied);  // as CreateFile without backup semantics
    if (const int code = claim_sharing(fd, can_lock, access, share); code != 0)
        return fail(code);
    if (truncate && (writes ? ftruncate(fd, 0) : ::truncate(name.c_str(), 0)) != 0)
        return fail(win32_error(errno));
    return fd;
}

bool seek_end(Handle file)
{
    const int fd = static_cast<int>(file);
    // NOTE: the end found here is stale as soon as another process writes: O_APPEND makes
    // every later write go to the end as it is then, so two logs being appended at the same
    // moment cannot write at the same offset, one over the other.
    const int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status | O_APPEND) < 0 || lseek(fd, 0, SEEK_END) < 0) {
        set_error_from_errno();
        return false;
    }
    return true;
}

std::int64_t write(Handle file, std::string_view bytes)
{
    std::size_t total = 0;
    while (total < bytes.size()) {
        const ssize_t n = ::write(static_cast<int>(file), bytes.data() + total, bytes.size() - total);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            set_error_from_errno();
            return -1;
        }
        total += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(total);
}

bool close(Handle file)
{
    if (::close(static_cast<int>(file)) != 0) {
        set_error_from_errno();
        return false;
    }
    return true;
}

std::optional<std::uint32_t> file_attributes(const std::string& path)
{
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) {
        set_error_from_errno();
        return std::nullopt;
    }
    std::uint32_t attributes = 0;
    if (S_ISDIR(info.st_mode))
        attributes |= win32::kAttrDirectory;
    else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        attributes |= win32::kAttrDevice;
    if (!(info.st_mode & S_IWUSR))
        attributes |= win32::kAttrReadOnly;
    return attributes != 0 ? attributes : win32::kAttrNormal;
}

int last_error()
{
    return g_last_error;
}

}  // namespace platform::files
