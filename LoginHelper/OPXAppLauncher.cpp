/*
 * Resolves a bundle identifier to a path, then asks a running instance to come forward or has the
 * workspace start the bundle, looking up path and running state afresh on each call.
 */
#include "LoginHelper/OPXAppLauncher.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/LaunchServices/InstalledApplications.h"
#include "Platform/LaunchServices/RunningApplications.h"
#include "Platform/LaunchServices/Workspace.h"
#include "Platform/LaunchServices/WorkspaceNotifications.h"

#include <QDir>
#include <QFileInfo>

#include <spdlog/spdlog.h>

OPXAppLauncher::OPXAppLauncher(const QString &bundleIdentifier) : m_bundleIdentifier(bundleIdentifier) {}

OPXAppLauncher::~OPXAppLauncher() = default;

QString OPXAppLauncher::applicationPath() const
{
    if (m_bundleIdentifier.isEmpty())
        return {};
    // The bundles enclosing ours, innermost first.
    QString path = tw::Bundle::mainBundle().bundlePath();
    // cdUp() runs before the first test, so the program's own bundle is never a candidate: from
    // /opt/Main.app/Contents/Helper.app the walk tries Contents and then Main.app.
    for (QDir dir(path); dir.cdUp();) {
        const QString candidate = dir.absolutePath();
        if (candidate.endsWith(QStringLiteral(".app")) &&
            tw::Bundle(candidate).bundleIdentifier() == m_bundleIdentifier)
            return candidate;
        if (dir.isRoot())
            break;
    }
    return tw::absolutePathForAppBundleWithIdentifier(m_bundleIdentifier);
}

bool OPXAppLauncher::launchWithArguments(const std::optional<QStringList> &arguments)
{
    const QString path = applicationPath();
    // Comes before the running check: without a path the answer is false and no instance is
    // activated.
    if (path.isEmpty())
        return false;
    if (isRunning()) {
        tw::WorkspaceNotifications::requestActivation(m_bundleIdentifier);
        return true;
    }
    if (!tw::Workspace::shared()->launchApplication(path, arguments)) {
        spdlog::warn("Could not start {}", path.toStdString());
        return false;
    }
    // Noted only after the workspace accepted the start, so a failed launch announces nothing.
    tw::WorkspaceNotifications::shared().noteWillLaunch(m_bundleIdentifier);
    return true;
}

bool OPXAppLauncher::isRunning() const
{
    return !tw::RunningApplications::shared()->runningApplicationsWithBundleIdentifier(m_bundleIdentifier).isEmpty();
}
