#include "Platform/XPC/XPCProcess.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <sys/stat.h>

namespace tw::xpc {

quint64 processStartTime(pid_t pid, const QString &procRoot)
{
    if (pid <= 0)
        return 0;
    QFile file(procRoot + QStringLiteral("/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = file.read(4096);
    // "pid (name) state ppid ...": the name may hold anything, ")" included.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    // fields[0] is field 3 (state); the start time is field 22.
    bool ok = false;
    const quint64 value = fields.value(19).toULongLong(&ok);
    return ok ? value : 0;
}

bool processExecutable(pid_t pid, dev_t *device, ino_t *inode)
{
    struct stat info {};
    if (pid <= 0 || ::stat(QStringLiteral("/proc/%1/exe").arg(pid).toLatin1().constData(), &info) != 0)
        return false;
    *device = info.st_dev;
    *inode = info.st_ino;
    return true;
}

} // namespace tw::xpc
