#pragma once
// What the listener knows of the process at the other end of a connection,
// and the two looks at a process it is built from.

#include <QString>

#include <sys/types.h>

namespace tw::xpc {

struct PeerCredentials {
    pid_t pid = -1;
    uid_t uid = uid_t(-1);
    gid_t gid = gid_t(-1);
    // The process's start time in clock ticks since boot (field 22 of
    // /proc/<pid>/stat), read when the connection was accepted; 0 when
    // unknown. With the pid it names one process for good.
    quint64 startTime = 0;
    // The program it ran when it was accepted: device and inode of
    // /proc/<pid>/exe, both 0 when unknown.
    dev_t executableDevice = 0;
    ino_t executableInode = 0;
};

// The start time of a process as PeerCredentials::startTime counts it, or 0.
// procRoot: where /proc is (tests point it at a fixture).
quint64 processStartTime(pid_t pid, const QString &procRoot = QStringLiteral("/proc"));
// Device and inode of the program a process runs (/proc/<pid>/exe); false
// when it cannot be read (the process has ended, say).
bool processExecutable(pid_t pid, dev_t *device, ino_t *inode);

} // namespace tw::xpc
