#pragma once
// The application bundles installed on this machine, by bundle identifier:
// what a lookup of an application by its identifier answers. The bundles are
// the "*.app" folders of the application folders (searchFolders(): the system
// root's /Applications, /System/Applications and /System/Library/CoreServices,
// and ~/Applications), found in them and in their plain subfolders (such as
// Utilities or a vendor's folder), plus the helper applications a bundle
// carries inside it (Contents/Library/LoginItems, Contents/Helpers,
// Contents/Resources, Contents/MacOS, Contents/Applications). Identifiers
// compare without regard to letter case.
//
// A snapshot is a value, taken by scan(); it does not follow later changes.
// Thread-safe: scans read the disk only; a snapshot is read-only.

#include <QHash>
#include <QString>
#include <QStringList>

namespace tw {

class InstalledApplications {
public:
    InstalledApplications() = default;

    static QStringList searchFolders();
    static InstalledApplications scan(const QStringList &folders = searchFolders());

    // The bundle path of the application with that identifier (the first one
    // found when several share it), or an empty string.
    QString pathForBundleIdentifier(const QString &bundleIdentifier) const;
    bool contains(const QString &bundleIdentifier) const
    {
        return !pathForBundleIdentifier(bundleIdentifier).isEmpty();
    }
    // Every bundle found, in the order found.
    QStringList bundlePaths() const { return m_paths; }

private:
    void add(const QString &bundlePath, int depth);
    void scanFolder(const QString &folder, int depth);
    void scanInsideBundle(const QString &bundlePath, int depth);

    QHash<QString, QString> m_byIdentifier; // lower-cased identifier → bundle path
    QStringList m_paths;
};

// The path of the installed application with that identifier, from a fresh
// scan of the application folders; empty when none is installed.
QString absolutePathForAppBundleWithIdentifier(const QString &bundleIdentifier);

} // namespace tw
