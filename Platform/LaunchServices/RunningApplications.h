#pragma once
// The applications running now: processes whose executable lies in a bundle
// ("<bundle>/Contents/MacOS/<executable>"), each with its bundle's path and
// identifier. Processes of plain executables are not applications and are
// not listed.
//
// The Linux implementation reads the process table under the /proc root of
// HardwareRoots (each "<pid>/exe" link) and lists only the processes of one
// user, by the real user of "<pid>/status": the user this program runs as,
// unless told another. Another user's copy of an application is not "running"
// for this user, who could not ask it to quit either. A process whose files
// cannot be read (gone meanwhile) is skipped. A fake holds a list set by the
// test. shared() answers the one in use. Thread-safe.

#include <QList>
#include <QMutex>
#include <QObject>
#include <QTimer>
#include <QString>
#include <memory>
#include <optional>

#include <sys/types.h>
#include <unistd.h>

namespace tw {

struct RunningApplication {
    qint64 processIdentifier = 0;
    QString executablePath;
    QString bundlePath;
    QString bundleIdentifier; // empty when the bundle names none
};

class RunningApplications {
public:
    virtual ~RunningApplications() = default;

    // The service in use (the /proc reader unless a test replaced it).
    static std::shared_ptr<RunningApplications> shared();
    // nullptr restores the /proc reader.
    static void setShared(std::shared_ptr<RunningApplications> service);

    virtual QList<RunningApplication> runningApplications() const = 0;
    // The running applications with this identifier (exact); none for "".
    QList<RunningApplication> runningApplicationsWithBundleIdentifier(const QString &bundleIdentifier) const;

    // Asks the application to quit: SIGTERM to its process, never SIGKILL.
    // False when it could not be asked (gone already, or not ours to signal).
    virtual bool terminate(const RunningApplication &application) = 0;
    // True once the application's process has ended (or its number now
    // belongs to another program).
    virtual bool isTerminated(const RunningApplication &application) const = 0;
};

// A user of the process whose /proc folder is `processFolder`, from the
// "Uid:" line of its status file; none when it cannot be read.
enum class ProcessUser { Real, Effective };
std::optional<uid_t> userOfProcess(const QString &processFolder, ProcessUser which);

class RunningApplicationsLinux final : public RunningApplications {
public:
    // The applications of the processes whose real user is `owner`.
    explicit RunningApplicationsLinux(uid_t owner = ::getuid()) : m_owner(owner) {}

    QList<RunningApplication> runningApplications() const override;
    bool terminate(const RunningApplication &application) override;
    bool isTerminated(const RunningApplication &application) const override;

private:
    uid_t m_owner;
};

class RunningApplicationsFake final : public RunningApplications {
public:
    QList<RunningApplication> runningApplications() const override;
    void setApplications(const QList<RunningApplication> &applications);
    // Records the request; the application leaves the list when
    // setQuitsWhenAsked(true) (the default), else it stays.
    bool terminate(const RunningApplication &application) override;
    // Not in the list any more.
    bool isTerminated(const RunningApplication &application) const override;
    void setQuitsWhenAsked(bool quits);
    QList<qint64> terminateRequests() const;

private:
    mutable QMutex m_mutex;
    QList<RunningApplication> m_applications;
    QList<qint64> m_terminateRequests;
    bool m_quitsWhenAsked = true;
};

// Tells when watched applications end: a pidfd per process where the kernel
// has them (RunningApplicationsLinux), otherwise the service's isTerminated()
// every 250 ms. An application already gone is reported on the next turn of
// the event loop. Main thread; terminated() is emitted once per watched
// process.
class ApplicationTerminationWatcher : public QObject {
    Q_OBJECT
public:
    explicit ApplicationTerminationWatcher(std::shared_ptr<RunningApplications> service = RunningApplications::shared(),
                                           QObject *parent = nullptr);
    ~ApplicationTerminationWatcher() override;

    void watch(const RunningApplication &application);
    void stopWatching(qint64 processIdentifier);

signals:
    void terminated(qint64 processIdentifier);

private:
    void poll();
    void report(qint64 processIdentifier);

    struct Watched;
    std::shared_ptr<RunningApplications> m_service;
    QList<std::shared_ptr<Watched>> m_watched;
    QTimer *m_timer;
};

} // namespace tw
