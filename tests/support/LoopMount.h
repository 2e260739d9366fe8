#pragma once
// Makes a small ext4 image of a folder (mke2fs -d keeps its files' owners
// and modes) and mounts it through a loop device, as a volume a user brings
// would be; attaches an image to a loop device for whoever needs one
// (attachLoop, which VolumeImage.h uses too). Mount inside
// runInOwnMountNamespace (MountNamespace.h), as root: the loop device lets
// go of the image once the namespace's mount goes.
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

// A loop device attached to an image file, open: it stays attached while
// that descriptor is open or the device is mounted (with
// LO_FLAGS_AUTOCLEAR), or until LOOP_CLR_FD.
struct LoopDevice {
    int fd = -1; // -1: none attached
    QByteArray node;
    dev_t device = 0;
};

// Where a loop device's node is taken from: /dev's where it has one, else
// made in the scratch folder; or always made in the scratch folder.
enum class LoopNode { DevFirst, OwnNode };

// Attaches `image` to a free loop device with `flags` (LO_FLAGS_*: read-only
// with LO_FLAGS_READ_ONLY, the image then opened read-only), trying the
// next free device while one is taken meanwhile. A node made is named
// "loop<N>" in `scratch`.
inline LoopDevice attachLoop(const QByteArray &image, quint32 flags, const QByteArray &scratch,
                             LoopNode where = LoopNode::DevFirst)
{
    const int access = (flags & LO_FLAGS_READ_ONLY) ? O_RDONLY : O_RDWR;
    LoopDevice loop;
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    const int file = ::open(image.constData(), access | O_CLOEXEC);
    for (int attempt = 0; attempt < 16 && control >= 0 && file >= 0 && loop.fd < 0; ++attempt) {
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0)
            break;
        const QByteArray real = "/dev/loop" + QByteArray::number(number);
        struct stat existing {};
        const bool inDev = ::stat(real.constData(), &existing) == 0;
        const dev_t device = inDev ? existing.st_rdev : makedev(7, number);
        QByteArray node = real;
        if (where == LoopNode::OwnNode || !inDev) {
            node = scratch + "/loop" + QByteArray::number(number);
            ::unlink(node.constData());
            if (::mknod(node.constData(), S_IFBLK | 0600, device) != 0)
                break;
        }
        const int fd = ::open(node.constData(), access | O_CLOEXEC);
        loop_config config {};
        config.fd = quint32(file);
        config.info.lo_flags = flags;
        if (fd >= 0 && ::ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
            loop = {fd, node, device};
        } else {
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            if (error != EBUSY)
                break;
        }
    }
    if (file >= 0)
        ::close(file);
    if (control >= 0)
        ::close(control);
    return loop;
}

// Mounts `image` (nosuid, nodev, as a user's volume is) at `at` through a
// free loop device that is let go when the mount goes. `scratch` is a
// folder where the device's node is made when /dev lacks it.
inline bool mountThroughLoop(const QByteArray &image, const QByteArray &at, const QByteArray &scratch)
{
    const LoopDevice loop = attachLoop(image, LO_FLAGS_AUTOCLEAR, scratch);
    if (loop.fd < 0)
        return false;
    const bool mounted = ::mount(loop.node.constData(), at.constData(), "ext4", MS_NOSUID | MS_NODEV, nullptr) == 0;
    // The device stays attached while it is mounted.
    ::close(loop.fd);
    return mounted;
}

// A loop device reading `image` (read-only) for as long as the object
// lives: it lets go of the image once its last descriptor closes. Its node
// is made in `scratch` (as "loop<N>"), as /dev may lack it.
class AttachedLoop {
public:
    AttachedLoop(const QByteArray &image, const QByteArray &scratch)
        : m_loop(attachLoop(image, LO_FLAGS_AUTOCLEAR | LO_FLAGS_READ_ONLY, scratch, LoopNode::OwnNode))
    {
    }
    ~AttachedLoop()
    {
        if (m_loop.fd >= 0)
            ::close(m_loop.fd);
    }
    AttachedLoop(const AttachedLoop &) = delete;
    AttachedLoop &operator=(const AttachedLoop &) = delete;

    bool attached() const { return m_loop.fd >= 0; }
    dev_t device() const { return m_loop.device; }
    QByteArray name() const { return m_loop.node.mid(m_loop.node.lastIndexOf('/') + 1); }

private:
    LoopDevice m_loop;
};

} // namespace tw::test
