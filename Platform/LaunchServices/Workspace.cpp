/*
 * Holds the one workspace of the process behind a lock, making a WorkspaceLinux on first use.
 */
#include "Platform/LaunchServices/Workspace.h"

#include "Platform/LaunchServices/InstalledApplications.h"

#include "Platform/LaunchServices/WorkspaceLinux.h"

#include <QMutex>

namespace tw {

namespace {
QMutex g_lock;
std::shared_ptr<Workspace> g_workspace;
} // namespace

std::shared_ptr<Workspace> Workspace::shared()
{
    QMutexLocker lock(&g_lock);
    if (!g_workspace)
        g_workspace = std::make_shared<WorkspaceLinux>();
    // The caller gets its own reference, so a workspace replaced by setShared lives on until its
    // last user lets go.
    return g_workspace;
}

void Workspace::setShared(std::shared_ptr<Workspace> workspace)
{
    QMutexLocker lock(&g_lock);
    g_workspace = std::move(workspace);
}

bool Workspace::launchApplicationWithBundleIdentifier(const QString &bundleIdentifier)
{
    const QString path = absolutePathForAppBundleWithIdentifier(bundleIdentifier);
    return !path.isEmpty() && launchApplication(path, std::nullopt);
}

} // namespace tw
