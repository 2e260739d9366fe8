#pragma once
// Asks every running instance of an application to quit (one
// "com.orlanex.terminate" per instance) and waits up to 5.0 s for them to
// end. Reports once, on the main thread: at once inside close() when none
// runs, else when the last one ended, or with "KVUErrorDomain" 1 ("Unable to
// close down Tidewell.app") when the time ran out. The wait never blocks the
// event loop: each instance's end is noticed by the platform layer's
// termination watcher. Main thread.

#include "Platform/Foundation/Error.h"
#include "Platform/LaunchServices/RunningApplications.h"

#include <QObject>
#include <QSet>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class KVUCloseController : public QObject {
    Q_OBJECT
public:
    using Report = std::function<void(std::optional<tw::Error>)>;

    explicit KVUCloseController(const QString &bundleIdentifier, int timeoutMilliseconds = 5000,
                                QObject *parent = nullptr);
    void close(Report report);
    bool isWaiting() const { return m_timeout.isActive(); }

    static tw::Error terminationError();

private:
    void ended(qint64 processIdentifier);
    void finish(std::optional<tw::Error> error);

    QString m_bundleIdentifier;
    QSet<qint64> m_runningApps;
    QTimer m_timeout;
    std::unique_ptr<tw::ApplicationTerminationWatcher> m_watcher; // made by close()
    Report m_report;
};
