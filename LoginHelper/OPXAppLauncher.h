#pragma once
// Starts an application by its bundle identifier, or brings it to the front
// when it already runs, and tells whether any instance of it runs.
//
// The application is the bundle enclosing this program when that carries
// the identifier (the helper lies inside the main application's bundle),
// else the installed application with it (tw::InstalledApplications). A
// running instance is asked over the session bus to come forward; the
// launch arguments then reach nobody. Otherwise the workspace starts the
// bundle's program with the arguments, each one argument; nullopt and an
// empty list both start it without arguments. Main thread.

#include <QString>
#include <QStringList>
#include <optional>

class OPXAppLauncher {
public:
    explicit OPXAppLauncher(const QString &bundleIdentifier = QString());
    virtual ~OPXAppLauncher();

    QString bundleIdentifier() const { return m_bundleIdentifier; }

    // False when the application is not known or could not be started.
    bool launchWithArguments(const std::optional<QStringList> &arguments);
    bool launch() { return launchWithArguments(std::nullopt); }
    bool isRunning() const;

    // The bundle path the launcher would start; empty when none is known.
    QString applicationPath() const;

private:
    QString m_bundleIdentifier;
};
