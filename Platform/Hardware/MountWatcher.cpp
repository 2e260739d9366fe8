/*
 * Watches the kernel's mount table and reports differences from the last state it saw. The
 * constructor stores the baseline, the notifier wakes check(), and check() compares, stores the
 * new state and then emits.
 */
#include "Platform/Hardware/MountWatcher.h"

#include "Platform/Hardware/HardwareRoots.h"
#include "Platform/Hardware/MountedVolumes.h"

#include <QFile>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace tw {
namespace {

// One line per mount: what tells two states of the table apart.
QStringList describe(const QList<MountEntry> &table)
{
    QStringList lines;
    lines.reserve(table.size());
    for (const MountEntry &mount : table) {
        // Percent-encoding keeps spaces and non-Latin bytes in a mount point from blurring the
        // fields.
        lines.append(QString::number(mount.mountId) + QLatin1Char(' ') + QString::number(mount.parentId)
                     + QLatin1Char(' ') + QString::fromLatin1(mount.nativeMountPoint.toPercentEncoding())
                     + QLatin1Char(' ') + mount.fileSystemType + QLatin1Char(' ') + mount.source + QLatin1Char(' ')
                     + mount.options.join(QLatin1Char(',')));
    }
    return lines;
}

QStringList mountPointsOf(const QList<MountEntry> &volumes)
{
    QStringList points;
    for (const MountEntry &volume : volumes)
        points.append(volume.mountPoint);
    return points;
}

} // namespace

MountWatcher::MountWatcher(QObject *parent) : QObject(parent)
{
    const QList<MountEntry> mounts = mountedVolumes();
    m_table = describe(mounts);
    m_mountPoints = mountPointsOf(visibleMountedVolumes(mounts));

    const QString table = HardwareRoots::current().proc + QStringLiteral("/self/mountinfo");
    m_fd = ::open(QFile::encodeName(table).constData(), O_RDONLY | O_CLOEXEC);
    // Without the file there is no notifier, and the negative m_fd tells the destructor to close
    // nothing.
    if (m_fd < 0)
        return;
    // The kernel flags a mount change as an exceptional condition on this file, not as new
    // readable data.
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        // The mark stays until the file is read again from its start.
        char buffer[4096];
        ::lseek(m_fd, 0, SEEK_SET);
        // The text is thrown away; check() gets the table through mountedVolumes().
        while (::read(m_fd, buffer, sizeof buffer) > 0) {
        }
        check();
    });
}

MountWatcher::~MountWatcher()
{
    // The notifier must go before its descriptor is closed. As a child it would otherwise outlive
    // the close, until the QObject base is destroyed.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void MountWatcher::check()
{
    const QList<MountEntry> table = mountedVolumes();
    QStringList description = describe(table);
    if (description == m_table)
        return;
    // Both stored states are replaced before any signal, so a slot that leads back into check()
    // compares with the new table.
    m_table = std::move(description);
    const QStringList now = mountPointsOf(visibleMountedVolumes(table));
    const QStringList before = m_mountPoints;
    m_mountPoints = now;
    Q_EMIT mountsChanged();
    // Departures are emitted before arrivals. A remount that alters only options emits
    // mountsChanged() alone, since the mount points are equal.
    for (const QString &point : before) {
        if (!now.contains(point))
            Q_EMIT volumeUnmounted(point);
    }
    for (const QString &point : now) {
        if (!before.contains(point))
            Q_EMIT volumeMounted(point);
    }
}

} // namespace tw
