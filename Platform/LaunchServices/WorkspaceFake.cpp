/*
 * Stands in for the desktop by keeping launches in a list and answering queries from tables that a
 * test fills beforehand. One mutex guards the tables, the list and the launch result, so a test
 * may read them while other threads launch.
 */
#include "Platform/LaunchServices/WorkspaceFake.h"

namespace tw {

void WorkspaceFake::setApplications(const QString &pathOrSuffix, const QStringList &applications)
{
    QMutexLocker lock(&m_lock);
    m_applications.insert(pathOrSuffix, applications);
}

void WorkspaceFake::setDefaultApplication(const QString &pathOrSuffix, const QString &application)
{
    QMutexLocker lock(&m_lock);
    m_defaults.insert(pathOrSuffix, application);
}

void WorkspaceFake::setApplicationName(const QString &applicationPath, const QString &name)
{
    QMutexLocker lock(&m_lock);
    m_names.insert(applicationPath, name);
}

// A copy of the list in call order; later launches do not appear in it.
QList<WorkspaceFake::Launch> WorkspaceFake::launches() const
{
    QMutexLocker lock(&m_lock);
    return m_launches;
}

bool WorkspaceFake::openFile(const QString &path)
{
    QMutexLocker lock(&m_lock);
    m_launches.append({Launch::Open, {path}, {}, std::nullopt});
    return true;
}

bool WorkspaceFake::openFile(const QString &path, const QString &applicationPath)
{
    QMutexLocker lock(&m_lock);
    m_launches.append({Launch::OpenWith, {path}, applicationPath, std::nullopt});
    return true;
}

bool WorkspaceFake::activateFileViewerSelectingFiles(const QStringList &paths)
{
    QMutexLocker lock(&m_lock);
    m_launches.append({Launch::Reveal, paths, {}, std::nullopt});
    return true;
}

// An exact path wins over a suffix, and no match gives an empty value. QHash has no fixed order,
// so keys that are suffixes of each other, such as ".gz" and ".tar.gz", leave open which one
// answers for "a.tar.gz". It takes the lock itself, and the mutex is not recursive, so callers
// must not hold it.
template <typename T>
T WorkspaceFake::lookup(const QHash<QString, T> &table, const QString &path) const
{
    QMutexLocker lock(&m_lock);
    if (table.contains(path))
        return table.value(path);
    for (auto it = table.begin(); it != table.end(); ++it)
        if (path.endsWith(it.key()))
            return it.value();
    return T();
}

QStringList WorkspaceFake::applicationsForFile(const QString &path) const
{
    return lookup(m_applications, path);
}

QString WorkspaceFake::defaultApplicationForFile(const QString &path) const
{
    return lookup(m_defaults, path);
}

QString WorkspaceFake::localizedNameForApplication(const QString &applicationPath) const
{
    QMutexLocker lock(&m_lock);
    return m_names.value(applicationPath);
}

bool WorkspaceFake::launchApplication(const QString &bundlePath, const std::optional<QStringList> &arguments)
{
    QMutexLocker lock(&m_lock);
    // Recorded even when the chosen result is false, so a test can see the failed attempt too.
    m_launches.append({Launch::Application, {}, bundlePath, arguments});
    return m_launchResult;
}

void WorkspaceFake::setLaunchResult(bool result)
{
    QMutexLocker lock(&m_lock);
    m_launchResult = result;
}

} // namespace tw
