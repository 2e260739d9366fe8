#pragma once
// Makes a small ext4 image of a folder (mke2fs -d keeps its files' owners
// and modes) and mounts it through a loop device, as a volume a user brings
// would be. Mount inside runInOwnMountNamespace (MountNamespace.h), as root:
// the loop device lets go of the image once the namespace's mount goes.
// Header-only.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tw::test {

// An ext4 image of 8 MiB at `image` holding what `folder` holds.
inline bool makeExt4Image(const QString &folder, const QString &image)
{
    const QString mke2fs = QStandardPaths::findExecutable(QStringLiteral("mke2fs"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (mke2fs.isEmpty())
        return false;
    QProcess process;
    process.start(mke2fs, {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-t"), QStringLiteral("ext4"),
                           QStringLiteral("-d"), folder, image, QStringLiteral("8M")});
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Mounts `image` (nosuid, nodev, as a user's volume is) at `at` through a
// free loop device that is let go when the mount goes. `scratch` is a
// folder where the device's node is made when /dev lacks it.
inline bool mountThroughLoop(const QByteArray &image, const QByteArray &at, const QByteArray &scratch)
{
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0)
        return false;
    bool mounted = false;
    for (int attempt = 0; attempt < 16 && !mounted; ++attempt) {
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0)
            break;
        QByteArray node = "/dev/loop" + QByteArray::number(number);
        if (::access(node.constData(), F_OK) != 0) {
            node = scratch + "/loop" + QByteArray::number(number);
            ::unlink(node.constData());
            if (::mknod(node.constData(), S_IFBLK | 0600, makedev(7, number)) != 0)
                break;
        }
        const int device = ::open(node.constData(), O_RDWR | O_CLOEXEC);
        const int file = ::open(image.constData(), O_RDWR | O_CLOEXEC);
        loop_config config {};
        config.fd = quint32(file);
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        const bool attached = device >= 0 && file >= 0 && ::ioctl(device, LOOP_CONFIGURE, &config) == 0;
        const int attachError = errno;
        if (file >= 0)
            ::close(file);
        // The device stays attached while it is open or mounted.
        if (attached)
            mounted = ::mount(node.constData(), at.constData(), "ext4", MS_NOSUID | MS_NODEV, nullptr) == 0;
        if (device >= 0)
            ::close(device);
        if (!attached && attachError != EBUSY)
            break;
        if (attached && !mounted)
            break;
    }
    ::close(control);
    return mounted;
}

// A loop device reading `image` (read-only) for as long as the object
// lives: it lets go of the image once its last descriptor closes. Its node
// is made in `scratch` (as "loop<N>"), as /dev may lack it.
class AttachedLoop {
public:
    AttachedLoop(const QByteArray &image, const QByteArray &scratch)
    {
        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        const int file = ::open(image.constData(), O_RDONLY | O_CLOEXEC);
        for (int attempt = 0; attempt < 16 && control >= 0 && file >= 0 && m_fd < 0; ++attempt) {
            const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0)
                break;
            struct stat existing {};
            const QByteArray real = "/dev/loop" + QByteArray::number(number);
            m_device = ::stat(real.constData(), &existing) == 0 ? existing.st_rdev : makedev(7, number);
            m_name = "loop" + QByteArray::number(number);
            const QByteArray node = scratch + '/' + m_name;
            ::unlink(node.constData());
            if (::mknod(node.constData(), S_IFBLK | 0600, m_device) != 0)
                break;
            const int device = ::open(node.constData(), O_RDONLY | O_CLOEXEC);
            loop_config config {};
            config.fd = quint32(file);
            config.info.lo_flags = LO_FLAGS_AUTOCLEAR | LO_FLAGS_READ_ONLY;
            if (device >= 0 && ::ioctl(device, LOOP_CONFIGURE, &config) == 0) {
                m_fd = device;
            } else {
                const int error = errno;
                if (device >= 0)
                    ::close(device);
                if (error != EBUSY)
                    break;
            }
        }
        if (file >= 0)
            ::close(file);
        if (control >= 0)
            ::close(control);
    }
    ~AttachedLoop()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    AttachedLoop(const AttachedLoop &) = delete;
    AttachedLoop &operator=(const AttachedLoop &) = delete;

    bool attached() const { return m_fd >= 0; }
    dev_t device() const { return m_device; }
    QByteArray name() const { return m_name; }

private:
    int m_fd = -1;
    dev_t m_device = 0;
    QByteArray m_name;
};

} // namespace tw::test
