/*
 * Decides whether an identifier or a path belongs to the product. A path is first tested by name,
 * each component against the program identifiers, which needs no file system access. Only then is
 * it compared with the product's own folders, in both directions and in both its written and its
 * link-resolved form. Empty input belongs to nothing.
 */
#include "Classes/Plugins/QuickCleanup/OPXProductFiles.h"

#include "Platform/Foundation/Bundle.h"
#include "core/KZPPathController.h"
#include "core/OPXConstants.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool isSameOrInside(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    // Apart because appending the slash below would give "//", which no clean path starts with.
    if (folder == QLatin1String("/"))
        return true;
    // The slash keeps siblings out: "/a/bc" is not inside "/a/b", while "/a/b/c" is.
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// The path as written and, when it exists, with its links resolved.
QStringList forms(const QString &path)
{
    QStringList result{QDir::cleanPath(path)};
    // canonicalFilePath() is empty for a path that does not exist, which leaves the written form
    // alone.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (!real.isEmpty() && real != result.first())
        result << real;
    return result;
}

// The support folder without creating it (KZPPathController creates it).
QString supportFolder()
{
    return KZPPathController::applicationSupportDirectoryPath() + QLatin1Char('/') + kOPXProductName;
}

} // namespace

QStringList OPXProductBundleIdentifiers()
{
    return {kOPXMainApplicationBundleIdentifier, kOPXLoginHelperBundleIdentifier, kOPXUninstallerBundleIdentifier,
            kOPXFileSystemHelperLabel};
}

bool OPXIsProductBundleIdentifier(const QString &identifier)
{
    for (const QString &own : OPXProductBundleIdentifiers()) {
        // The dot ends the identifier: for "com.x.app", "com.x.app.plist" matches but "com.x.app2"
        // does not.
        if (identifier.compare(own, Qt::CaseInsensitive) == 0
            || identifier.startsWith(own + QLatin1Char('.'), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool OPXIsProductPath(const QString &path)
{
    if (path.isEmpty())
        return false;
    // Files named after a program: "com.zavrin.Tidewell.plist",
    // "Caches/com.zavrin.Tidewell/…", "LaunchDaemons/<helper>.plist".
    const QStringList components = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &component : components) {
        if (OPXIsProductBundleIdentifier(component))
            return true;
    }

    QStringList ownFolders;
    ownFolders << forms(supportFolder()) << forms(KZPPathController::mainAppPath());
    const QString bundle = tw::Bundle::mainBundle().bundlePath();
    // A main bundle that is not an .app may be a plain folder; counting it would claim everything
    // in it and every folder above it.
    if (bundle.endsWith(QStringLiteral(".app")))
        ownFolders << forms(bundle);
    for (const QString &candidate : forms(path)) {
        for (const QString &own : std::as_const(ownFolders)) {
            // Inside one of ours, or a folder that holds one of ours.
            if (isSameOrInside(candidate, own) || isSameOrInside(own, candidate))
                return true;
        }
    }
    return false;
}
