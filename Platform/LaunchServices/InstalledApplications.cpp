#include "Platform/LaunchServices/InstalledApplications.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/SearchPaths.h"

#include <QDir>
#include <QFileInfo>

namespace tw {

namespace {

// Application folders hold bundles a few levels down at most
// (/Applications/Vendor/Suite/App.app); bundles nest helpers a few levels deep.
constexpr int kFolderDepth = 3;
constexpr int kBundleDepth = 3;

bool isBundleName(const QString &name)
{
    return name.endsWith(QLatin1String(".app"), Qt::CaseInsensitive);
}

QFileInfoList directEntries(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

QStringList InstalledApplications::searchFolders()
{
    return {
        rootPath(QStringLiteral("/Applications")),
        rootPath(QStringLiteral("/System/Applications")),
        rootPath(QStringLiteral("/System/Library/CoreServices")),
        homeDirectory() + QStringLiteral("/Applications"),
    };
}

InstalledApplications InstalledApplications::scan(const QStringList &folders)
{
    InstalledApplications applications;
    for (const QString &folder : folders)
        applications.scanFolder(folder, 0);
    return applications;
}

void InstalledApplications::scanFolder(const QString &folder, int depth)
{
    for (const QFileInfo &entry : directEntries(folder)) {
        if (isBundleName(entry.fileName())) {
            add(entry.absoluteFilePath(), 0);
        } else if (!entry.isSymLink() && depth < kFolderDepth) {
            // Linked folders are left alone so that a link cannot form a loop.
            scanFolder(entry.absoluteFilePath(), depth + 1);
        }
    }
}

void InstalledApplications::scanInsideBundle(const QString &bundlePath, int depth)
{
    if (depth >= kBundleDepth)
        return;
    static const QStringList kHelperFolders = {
        QStringLiteral("Contents/Library/LoginItems"), QStringLiteral("Contents/Helpers"),
        QStringLiteral("Contents/Resources"),          QStringLiteral("Contents/MacOS"),
        QStringLiteral("Contents/Applications"),
    };
    for (const QString &relative : kHelperFolders) {
        for (const QFileInfo &entry : directEntries(bundlePath + QLatin1Char('/') + relative)) {
            if (isBundleName(entry.fileName()) && !entry.isSymLink())
                add(entry.absoluteFilePath(), depth + 1);
        }
    }
}

void InstalledApplications::add(const QString &bundlePath, int depth)
{
    const QString identifier = Bundle(bundlePath).bundleIdentifier().toLower();
    if (!identifier.isEmpty() && !m_byIdentifier.contains(identifier)) {
        m_byIdentifier.insert(identifier, bundlePath);
        m_paths.append(bundlePath);
    }
    scanInsideBundle(bundlePath, depth);
}

QString InstalledApplications::pathForBundleIdentifier(const QString &bundleIdentifier) const
{
    if (bundleIdentifier.isEmpty())
        return {};
    return m_byIdentifier.value(bundleIdentifier.toLower());
}

QString absolutePathForAppBundleWithIdentifier(const QString &bundleIdentifier)
{
    return InstalledApplications::scan().pathForBundleIdentifier(bundleIdentifier);
}

} // namespace tw
