#pragma once
// The system calls of the secure-removal engine whose failures matter (open,
// write, flush, truncate, volume statistics, rename, unlink) and the overwrite's
// chunk size, reached through
// one table so that a test can put a failing or recording call in place of the
// real one. The table is process-wide: replace entries only while no removal
// runs, and put the defaults back afterwards (ScopedSystemCalls does both).

#include <sys/types.h>

struct statfs;

namespace srm {

struct SystemCalls {
    int (*openat)(int dirFd, const char *name, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void *buffer, size_t count);
    int (*fdatasync)(int fd);
    int (*fsync)(int fd);
    int (*ftruncate)(int fd, off_t length);
    int (*fstatfs)(int fd, struct statfs *info);
    int (*renameat2)(int oldDirFd, const char *oldName, int newDirFd, const char *newName,
                     unsigned int flags);
    int (*unlinkat)(int dirFd, const char *name, int flags);
    // Not a call: the smallest amount one overwrite write covers (rounded up
    // to the volume's transfer size). Tests lower it to see one write per block.
    size_t minimumChunk;
};

constexpr size_t kDefaultMinimumChunk = size_t(1) << 20;

SystemCalls defaultSystemCalls();
// The table in use.
SystemCalls &systemCalls();

// Restores the table it found when it goes out of scope.
class ScopedSystemCalls {
public:
    ScopedSystemCalls() : m_saved(systemCalls()) {}
    ~ScopedSystemCalls() { systemCalls() = m_saved; }
    ScopedSystemCalls(const ScopedSystemCalls &) = delete;
    ScopedSystemCalls &operator=(const ScopedSystemCalls &) = delete;
    SystemCalls &calls() { return systemCalls(); }

private:
    SystemCalls m_saved;
};

} // namespace srm
