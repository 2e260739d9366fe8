#pragma once
// Tells when a volume is mounted or unmounted: watches the mount table
// (<proc>/self/mountinfo, which the kernel marks with POLLPRI on every
// change) and compares the visible volumes (MountedVolumes.h) before and
// after, so a change that shows no volume appearing or going says nothing.
//
// Lives on the thread that makes it (it needs that thread's event loop);
// signals come on that thread. check() rereads the table at once (tests with
// a fixture table, which the kernel never marks, call it themselves).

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
    void volumeMounted(const QString &mountPoint);
    void volumeUnmounted(const QString &mountPoint);

private:
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QStringList m_mountPoints;
};

} // namespace tw
