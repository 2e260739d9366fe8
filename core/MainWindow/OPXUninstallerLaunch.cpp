/*
 * Assembles the self-uninstaller's command line; with an empty path both fields stay empty and
 * isValid() is false.
 */
#include "core/MainWindow/OPXUninstallerLaunch.h"

OPXUninstallerLaunch OPXMakeUninstallerLaunch(const QString &executablePath, const QString &buildID,
                                              quint64 lastScanResult)
{
    OPXUninstallerLaunch launch;
    if (executablePath.isEmpty())
        return launch;
    launch.program = executablePath;
    // Each value is its own element, so a build id with spaces stays one argument.
    launch.arguments = {QStringLiteral("-b"), buildID, QStringLiteral("-r"), QString::number(lastScanResult)};
    return launch;
}
