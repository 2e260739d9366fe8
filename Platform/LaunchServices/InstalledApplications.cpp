/*
 * Builds a snapshot of application bundles by walking folders and reading each bundle's
 * identifier, then answers lookups from memory. scan() first collects application paths, registers
 * them, and only then walks inside each one for nested bundles. Both passes feed the same
 * lower-cased identifier tables, so the order of registration decides which copy a lookup returns
 * first. After scan() returns, the lookups touch no disk.
 */
#include "Platform/LaunchServices/InstalledApplications.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/DirectoryEnumerator.h"
#include "Platform/Foundation/SearchPaths.h"

#include <QFileInfo>
#include <QSet>

namespace tw {

namespace {

constexpr DirectoryEnumerator::Options kWalkOptions =
    DirectoryEnumerator::TypesFromListing | DirectoryEnumerator::SortsByName;

bool isApplicationName(const QString &name)
{
    return name.endsWith(QLatin1String(".app"), Qt::CaseInsensitive);
}

// The applications below a folder, as the Uninstaller finds them: any depth,
// hidden entries included, nothing inside a package.
QStringList applicationsBelow(const QString &folder)
{
    QStringList applications;
    DirectoryEnumerator walker(folder, kWalkOptions | DirectoryEnumerator::SkipsPackageDescendants);
    walker.walk([&applications](const DirectoryEntry &entry) {
        if (!isApplicationName(entry.name))
            return DirectoryEnumerator::Action::Continue;
        // A link named like an application counts only if it resolves to a folder; a plain file or
        // a dangling link is passed over.
        if (entry.isDirectory() || (entry.isSymbolicLink() && QFileInfo(entry.path).isDir()))
            applications.append(entry.path);
        return DirectoryEnumerator::Action::SkipDescendants;
    });
    return applications;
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

InstalledApplications InstalledApplications::scan(const QStringList &folders, Contents contents)
{
    InstalledApplications applications;
    QStringList found;
    QSet<QString> seen;
    // Folders may overlap, so a path reached twice is kept once, at its first position. Paths are
    // compared as text: one bundle reached under two different paths stays twice.
    for (const QString &folder : folders) {
        for (const QString &path : applicationsBelow(folder)) {
            if (!seen.contains(path)) {
                seen.insert(path);
                found.append(path);
            }
        }
    }
    // All folder applications are registered before any bundle is opened. If A.app carries a
    // helper with the same identifier as B.app, B.app still comes first in the list of copies;
    // merging the two loops would let the helper win.
    for (const QString &path : std::as_const(found))
        applications.addApplication(path);
    if (contents == Contents::WithNestedBundles) {
        for (const QString &path : std::as_const(found))
            applications.scanInsideBundle(path);
    }
    return applications;
}

void InstalledApplications::scanInsideBundle(const QString &bundlePath)
{
    // Links inside a bundle are not followed, so the walk cannot leave it.
    DirectoryEnumerator walker(bundlePath, kWalkOptions);
    walker.walk([this](const DirectoryEntry &entry) {
        if (entry.isDirectory() && entry.isPackage) {
            if (isApplicationName(entry.name))
                addApplication(entry.path);
            else
                addNestedBundle(entry.path);
        }
        return DirectoryEnumerator::Action::Continue;
    });
}

void InstalledApplications::addApplication(const QString &bundlePath)
{
    const QString identifier = Bundle(bundlePath).bundleIdentifier().toLower();
    if (identifier.isEmpty())
        return;
    // For a new identifier this inserts an empty list, which is filled below. Two copies of one
    // identifier give one entry in m_paths (the first) and two in m_applicationPaths.
    QStringList &copies = m_applications[identifier];
    if (copies.contains(bundlePath))
        return;
    if (copies.isEmpty())
        m_paths.append(bundlePath);
    copies.append(bundlePath);
    m_applicationPaths.append(bundlePath);
}

void InstalledApplications::addNestedBundle(const QString &bundlePath)
{
    const QString identifier = Bundle(bundlePath).bundleIdentifier().toLower();
    if (identifier.isEmpty())
        return;
    // The table keeps the first bundle of an identifier, while the path list below takes every
    // one.
    if (!m_nested.contains(identifier))
        m_nested.insert(identifier, bundlePath);
    m_nestedPaths.append(bundlePath);
}

QString InstalledApplications::pathForBundleIdentifier(const QString &bundleIdentifier) const
{
    return bundlePathsForBundleIdentifier(bundleIdentifier).value(0);
}

QStringList InstalledApplications::bundlePathsForBundleIdentifier(const QString &bundleIdentifier) const
{
    if (bundleIdentifier.isEmpty())
        return {};
    return m_applications.value(bundleIdentifier.toLower());
}

bool InstalledApplications::contains(const QString &bundleIdentifier) const
{
    if (bundleIdentifier.isEmpty())
        return false;
    const QString key = bundleIdentifier.toLower();
    // True does not promise a path: an identifier found only on a nested framework is known here,
    // yet pathForBundleIdentifier() answers an empty string for it.
    return m_applications.contains(key) || m_nested.contains(key);
}

QString absolutePathForAppBundleWithIdentifier(const QString &bundleIdentifier)
{
    // The default scan also walks inside every application, so a helper application can be the
    // answer, at the cost of a full walk per call.
    return InstalledApplications::scan().pathForBundleIdentifier(bundleIdentifier);
}

} // namespace tw
