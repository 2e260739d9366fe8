#pragma once
// A volume of a kind a user brings, made in a file and mounted for one test:
// exFAT and FAT through the FUSE drivers Debian ships (their status-change
// time is the modification time, in whole seconds), ext4 made with
// 128-byte inodes (whole-second times), and ext4 as a desktop's own disk has
// it (256-byte inodes: fine times). Mount inside a mount namespace of
// the test's own (MountNamespace.h), as root. Whatever happens, the object
// lets go of all it made as it ends: the mount, the driver's process
// (waited for until it has ended), the loop device and the image.
// Header-only.

#include "tests/support/LoopMount.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <linux/loop.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tw::test {

enum class VolumeKind { ExFat, Fat, Ext4SmallInodes, Ext4 };

class VolumeImage {
public:
    explicit VolumeImage(VolumeKind kind) : m_kind(kind) {}
    ~VolumeImage() { release(); }
    VolumeImage(const VolumeImage &) = delete;
    VolumeImage &operator=(const VolumeImage &) = delete;

    VolumeKind kind() const { return m_kind; }

    static const char *name(VolumeKind kind)
    {
        switch (kind) {
        case VolumeKind::ExFat:
            return "exFAT";
        case VolumeKind::Fat:
            return "FAT";
        case VolumeKind::Ext4SmallInodes:
            return "ext4 with 128-byte inodes";
        case VolumeKind::Ext4:
            return "ext4 with 256-byte inodes";
        }
        return "";
    }

    // Why this machine cannot make or mount the kind; empty when it can (its
    // mount itself may still fail, which mount() answers).
    static QString cannotMount(VolumeKind kind)
    {
        for (const QString &program : programs(kind)) {
            if (tool(program).isEmpty())
                return QStringLiteral("%1 is not installed (scripts/setup installs it)").arg(program);
        }
        if ((kind == VolumeKind::ExFat || kind == VolumeKind::Fat) && ::access("/dev/fuse", R_OK | W_OK) != 0)
            return QStringLiteral("FUSE cannot be mounted here (no /dev/fuse)");
        if (kind != VolumeKind::Fat && ::access("/dev/loop-control", R_OK | W_OK) != 0)
            return QStringLiteral("loop devices cannot be made here (no /dev/loop-control)");
        return {};
    }

    // Makes an image of 16 MiB at `image` and mounts it at `at`.
    bool mount(const QString &image, const QString &at)
    {
        m_image = QFile::encodeName(image);
        m_at = QFile::encodeName(at);
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(16 * 1024 * 1024))
            return false;
        file.close();
        m_madeImage = true;
        QDir().mkpath(at);
        switch (m_kind) {
        case VolumeKind::ExFat:
            return run(QStringLiteral("mkfs.exfat"), {image}) && attachLoop()
                // Owner-only writes, as a user's own folder is (the driver
                // makes everything writable by everyone otherwise).
                && startDriver(QStringLiteral("mount.exfat-fuse"),
                               {QStringLiteral("-o"), QStringLiteral("umask=022"), QFile::decodeName(m_loop), at});
        case VolumeKind::Fat:
            return run(QStringLiteral("mkfs.vfat"), {image})
                && startDriver(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), image, at});
        case VolumeKind::Ext4SmallInodes:
            return run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-I"),
                                                     QStringLiteral("128"), image})
                && attachLoop() && mountExt4();
        case VolumeKind::Ext4:
            // Asked for: a volume this small is made with 128-byte inodes
            // (and blocks of 1 KiB: a file's content then need not lie in
            // one piece, for overwriteOnDevice).
            return run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-I"),
                                                     QStringLiteral("256"), QStringLiteral("-b"), QStringLiteral("4096"),
                                                     image})
                && attachLoop() && mountExt4();
        }
        return false;
    }

    // ext4 only: unmounts, sets the status-change time of inode `inode` to
    // `seconds` (as debugfs does, on the volume's own device) and mounts
    // again on the same device, so device and inode stay what they were.
    bool setChangeTime(quint64 inode, qint64 seconds)
    {
        if (m_kind != VolumeKind::Ext4SmallInodes || !m_mounted)
            return false;
        // A tool's worker may still be closing what it held open on the
        // volume as the scan ends: busy is waited out (30 s at most).
        int tries = 0;
        while (::umount2(m_at.constData(), 0) != 0) {
            if (errno != EBUSY || ++tries > 300)
                return false;
            const struct timespec pause {0, 100000000};
            ::nanosleep(&pause, nullptr);
        }
        m_mounted = false;
        const QString request = QStringLiteral("set_inode_field <%1> ctime @%2").arg(inode).arg(seconds);
        return run(QStringLiteral("debugfs"), {QStringLiteral("-w"), QStringLiteral("-R"), request, QFile::decodeName(m_loop)})
            && mountExt4();
    }

    // Writes `now` over the first place on the volume's device that holds
    // `was` (a file's content, which starts on a 512-byte boundary), behind
    // the file system's back: a file written over in place that no time of
    // the volume shows, as a save within the same second leaves it where
    // times are whole seconds. Through the device a FUSE driver reads, so
    // the driver reads it afresh; for ext4, which holds its device for
    // itself, in the image behind the loop device, which ext4 reads through;
    // the kernel's cached pages of `file` (the file written over) are let
    // go, as the driver's own write would have.
    bool overwriteOnDevice(const QByteArray &was, const QByteArray &now, const QString &file)
    {
        const bool ext4 = m_kind == VolumeKind::Ext4SmallInodes || m_kind == VolumeKind::Ext4;
        const QByteArray device = m_loop.isEmpty() || ext4 ? m_image : m_loop;
        const int fd = ::open(device.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0 || was.size() < 512 || now.size() > was.size()) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        bool written = false;
        QByteArray block(qsizetype(was.size()), 0);
        for (off_t at = 0; !written; at += 512) {
            const ssize_t got = ::pread(fd, block.data(), size_t(block.size()), at);
            if (got < block.size())
                break;
            if (block == was)
                written = ::pwrite(fd, now.constData(), size_t(now.size()), at) == now.size() && ::fsync(fd) == 0;
        }
        ::close(fd);
        const int cached = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        if (cached >= 0) {
            ::posix_fadvise(cached, 0, 0, POSIX_FADV_DONTNEED);
            ::close(cached);
        }
        return written;
    }

    void release()
    {
        if (m_mounted && ::umount2(m_at.constData(), 0) != 0)
            ::umount2(m_at.constData(), MNT_DETACH);
        m_mounted = false;
        if (m_driver >= 0) {
            // The driver ends once its volume is gone.
            pollfd ended{m_driver, POLLIN, 0};
            while (::poll(&ended, 1, 30000) < 0 && errno == EINTR) {
            }
            ::close(m_driver);
            m_driver = -1;
        }
        if (m_loopFd >= 0) {
            ::ioctl(m_loopFd, LOOP_CLR_FD, 0);
            ::close(m_loopFd);
            m_loopFd = -1;
        }
        if (m_madeNode)
            ::unlink(m_loop.constData());
        m_madeNode = false;
        if (m_madeImage)
            ::unlink(m_image.constData());
        m_madeImage = false;
    }

private:
    static QStringList programs(VolumeKind kind)
    {
        switch (kind) {
        case VolumeKind::ExFat:
            return {QStringLiteral("mkfs.exfat"), QStringLiteral("mount.exfat-fuse")};
        case VolumeKind::Fat:
            return {QStringLiteral("mkfs.vfat"), QStringLiteral("fusefat")};
        case VolumeKind::Ext4SmallInodes:
            return {QStringLiteral("mkfs.ext4"), QStringLiteral("debugfs")};
        case VolumeKind::Ext4:
            return {QStringLiteral("mkfs.ext4")};
        }
        return {};
    }

    static QString tool(const QString &name)
    {
        return QStandardPaths::findExecutable(
            name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    }

    static bool run(const QString &name, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(tool(name), arguments);
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

    bool attachLoop()
    {
        // Cleared by release(); its node made beside the image where /dev
        // has none.
        const QByteArray folder = m_image.left(std::max<qsizetype>(m_image.lastIndexOf('/'), 1));
        const LoopDevice loop = tw::test::attachLoop(m_image, 0, folder);
        m_loopFd = loop.fd;
        m_loop = loop.node;
        m_madeNode = loop.node.startsWith(folder + '/');
        return m_loopFd >= 0;
    }

    bool mountExt4()
    {
        m_mounted = ::mount(m_loop.constData(), m_at.constData(), "ext4", MS_NOSUID | MS_NODEV, nullptr) == 0;
        return m_mounted;
    }

    // Runs the FUSE driver, which returns once the volume is mounted and
    // leaves its server running; keeps that server's process to wait for.
    bool startDriver(const QString &name, const QStringList &arguments)
    {
        if (!run(name, arguments))
            return false;
        m_mounted = true;
        // The server: the process whose arguments end with the mount point.
        const QByteArray at = QFileInfo(QFile::decodeName(m_at)).absoluteFilePath().toUtf8();
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const int pid = entry.toInt(&number);
            if (!number)
                continue;
            QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (!command.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> words = command.readAll().split('\0');
            if (words.contains(m_at) || words.contains(at)) {
                m_driver = int(::syscall(SYS_pidfd_open, pid, 0));
                break;
            }
        }
        return true;
    }

    const VolumeKind m_kind;
    QByteArray m_image;
    QByteArray m_at;
    QByteArray m_loop;
    int m_loopFd = -1;
    int m_driver = -1;
    bool m_mounted = false;
    bool m_madeImage = false;
    bool m_madeNode = false;
};

} // namespace tw::test
