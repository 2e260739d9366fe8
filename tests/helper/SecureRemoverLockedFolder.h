#pragma once
// A folder locked for the life of the object, as `chattr +i` (immutable) or
// `chattr +a` (append-only) locks it: no entry of it can be renamed or
// removed, by root neither. Its flags are put back when the object goes, so
// the test's temporary tree can be removed. Setting the flags needs root and
// a file system that keeps them (ext4 does; tmpfs does not): isLocked() says
// whether it worked, and skipReason() why not.

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace srmtest {

class LockedFolder {
public:
    // flag: FS_IMMUTABLE_FL or FS_APPEND_FL.
    LockedFolder(const QString &folder, int flag)
        : m_fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd < 0) {
            m_reason = QStringLiteral("cannot open %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        if (::ioctl(m_fd, FS_IOC_GETFLAGS, &m_saved) != 0) {
            m_reason = QStringLiteral("the file system keeps no inode flags (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        int locked = m_saved | flag;
        if (::ioctl(m_fd, FS_IOC_SETFLAGS, &locked) != 0) {
            m_reason = QStringLiteral("cannot lock a folder here: needs root and a file system with inode flags (%1)")
                           .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_locked = true;
    }
    ~LockedFolder()
    {
        unlock();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LockedFolder(const LockedFolder &) = delete;
    LockedFolder &operator=(const LockedFolder &) = delete;

    bool isLocked() const { return m_locked; }
    std::string skipReason() const { return m_reason.toStdString(); }
    void unlock()
    {
        if (m_locked)
            ::ioctl(m_fd, FS_IOC_SETFLAGS, &m_saved);
        m_locked = false;
    }

private:
    int m_fd;
    int m_saved = 0;
    bool m_locked = false;
    QString m_reason;
};

} // namespace srmtest
