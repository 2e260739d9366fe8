#pragma once
// The applications running now: processes whose executable lies in a bundle
// ("<bundle>/Contents/MacOS/<executable>"), each with its bundle's path and
// identifier. Processes of plain executables are not applications and are
// not listed.
//
// The Linux implementation reads the process table under the /proc root of
// HardwareRoots (each "<pid>/exe" link); a process whose link cannot be read
// (another user's, or gone meanwhile) is skipped. A fake holds a list set by
// the test. shared() answers the one in use. Thread-safe.

#include <QList>
#include <QMutex>
#include <QString>
#include <memory>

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
};

class RunningApplicationsLinux final : public RunningApplications {
public:
    QList<RunningApplication> runningApplications() const override;
};

class RunningApplicationsFake final : public RunningApplications {
public:
    QList<RunningApplication> runningApplications() const override;
    void setApplications(const QList<RunningApplication> &applications);

private:
    mutable QMutex m_mutex;
    QList<RunningApplication> m_applications;
};

} // namespace tw
