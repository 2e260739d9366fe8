/*
 * Fills the call table with the real system calls and hands out the process-wide copy, which
 * systemCalls() creates on first use. It returns a reference, so an entry replaced through it
 * applies to every later caller.
 */
#include "FileSystemHelper/Components/SecureRemover/SRMSystemCalls.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace srm {

namespace {

// The C library's openat is variadic, so its address does not fit the table's four-parameter
// pointer; this wrapper does.
int realOpenat(int dirFd, const char *name, int flags, mode_t mode)
{
    return ::openat(dirFd, name, flags, mode);
}

int realRenameat2(int oldDirFd, const char *oldName, int newDirFd, const char *newName,
                  unsigned int flags)
{
    return ::renameat2(oldDirFd, oldName, newDirFd, newName, flags);
}

} // namespace

SystemCalls defaultSystemCalls()
{
    return SystemCalls{
        realOpenat, ::write, ::fdatasync, ::fsync, ::ftruncate, ::fstatfs, realRenameat2, ::unlinkat,
        kDefaultMinimumChunk,
    };
}

SystemCalls &systemCalls()
{
    static SystemCalls calls = defaultSystemCalls();
    return calls;
}

} // namespace srm
