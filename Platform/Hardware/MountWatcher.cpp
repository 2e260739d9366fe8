#include "Platform/Hardware/MountWatcher.h"

#include "Platform/Hardware/HardwareRoots.h"
#include "Platform/Hardware/MountedVolumes.h"

#include <QFile>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace tw {

MountWatcher::MountWatcher(QObject *parent) : QObject(parent), m_mountPoints(mountedVolumePaths())
{
    const QString table = HardwareRoots::current().proc + QStringLiteral("/self/mountinfo");
    m_fd = ::open(QFile::encodeName(table).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        // The mark stays until the file is read again from its start.
        char buffer[4096];
        ::lseek(m_fd, 0, SEEK_SET);
        while (::read(m_fd, buffer, sizeof buffer) > 0) {
        }
        check();
    });
}

MountWatcher::~MountWatcher()
{
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void MountWatcher::check()
{
    const QStringList now = mountedVolumePaths();
    const QStringList before = m_mountPoints;
    m_mountPoints = now;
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
