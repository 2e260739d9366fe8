#pragma once
// A workspace for tests: answers the applications it was given and records
// every launch instead of starting anything.

#include "Platform/LaunchServices/Workspace.h"

#include <QHash>
#include <QList>
#include <QMutex>

namespace tw {

class WorkspaceFake : public Workspace {
public:
    struct Launch {
        enum Kind { Open, OpenWith, Reveal, Application } kind;
        QStringList paths;
        QString application;
        std::optional<QStringList> arguments; // Application launches only
    };

    // Applications for files with this path suffix (".txt") or exact path.
    void setApplications(const QString &pathOrSuffix, const QStringList &applications);
    void setDefaultApplication(const QString &pathOrSuffix, const QString &application);
    void setApplicationName(const QString &applicationPath, const QString &name);
    QList<Launch> launches() const;

    bool openFile(const QString &path) override;
    bool openFile(const QString &path, const QString &applicationPath) override;
    bool activateFileViewerSelectingFiles(const QStringList &paths) override;
    QStringList applicationsForFile(const QString &path) const override;
    QString defaultApplicationForFile(const QString &path) const override;
    QString localizedNameForApplication(const QString &applicationPath) const override;
    QString iconNameForApplication(const QString &) const override { return {}; }
    // Records the launch; answers what setLaunchResult chose (true at first).
    bool launchApplication(const QString &bundlePath, const std::optional<QStringList> &arguments) override;
    void setLaunchResult(bool result);

private:
    template <typename T>
    T lookup(const QHash<QString, T> &table, const QString &path) const;

    mutable QMutex m_lock;
    QHash<QString, QStringList> m_applications;
    QHash<QString, QString> m_defaults;
    QHash<QString, QString> m_names;
    QList<Launch> m_launches;
    bool m_launchResult = true;
};

} // namespace tw
