#pragma once
// Tells when the mount table changes: watches it (<proc>/self/mountinfo,
// which the kernel marks with POLLPRI on every change) and compares it before
// and after. mountsChanged() follows any change of the table, whatever the
// file system (a memory file system, a bind mount, a remount included);
// volumeMounted() and volumeUnmounted() follow the visible volumes
// (MountedVolumes.h) appearing and going, so a change that shows no volume
// appearing or going gives only mountsChanged(). A mark that changed nothing
// says nothing.
//
// Lives on the thread that makes it (it needs that thread's event loop);
// signals come on that thread, mountsChanged() before the volumes' signals.
// check() rereads the table at once (tests with a fixture table, which the
// kernel never marks, call it themselves).

#include <QObject>
#include <QStringList>

class QSocketNotifier;

namespace tw {

class MountWatcher : public QObject {
    Q_OBJECT

public:
    explicit MountWatcher(QObject *parent = nullptr);
    ~MountWatcher() override;

    QStringList mountPoints() const { return m_mountPoints; }

public Q_SLOTS:
    void check();

Q_SIGNALS:
    void mountsChanged();
    void volumeMounted(const QString &mountPoint);
    void volumeUnmounted(const QString &mountPoint);

private:
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QStringList m_table;       // every mount, as check() compares them
    QStringList m_mountPoints; // the visible volumes'
};

} // namespace tw
