#pragma once
// The application bundles installed on this machine, by bundle identifier:
// what a lookup of an application by its identifier answers. The bundles are
// the "*.app" entries of the application folders (searchFolders(): the
// system root's /Applications, /System/Applications and
// /System/Library/CoreServices, and ~/Applications) and of their subfolders at
// any depth, hidden ones too, never inside a package: the applications the
// Uninstaller lists. A linked application counts (read through its link);
// linked folders are not entered. Every bundle an application carries inside
// it, at any depth, is installed with it: helper applications (wherever they
// lie: Contents/Frameworks, Contents/Library/LoginItems, ...), extensions
// (.appex), XPC services, plug-ins and frameworks. Identifiers compare without
// regard to letter case.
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

    enum class Contents { WithNestedBundles, ApplicationsOnly };

    static QStringList searchFolders();
    // ApplicationsOnly leaves out every bundle inside an application (its
    // helper applications too): the applications as the Uninstaller lists them.
    static InstalledApplications scan(const QStringList &folders = searchFolders(),
                                      Contents contents = Contents::WithNestedBundles);

    // The bundle path of the application with that identifier (the first one
    // found when several share it), or an empty string. Applications of the
    // folders come before the helper applications inside bundles.
    QString pathForBundleIdentifier(const QString &bundleIdentifier) const;
    // Every application bundle with that identifier, each copy, in the order
    // found.
    QStringList bundlePathsForBundleIdentifier(const QString &bundleIdentifier) const;
    // Whether an installed bundle carries the identifier: an application, or
    // any bundle inside one.
    bool contains(const QString &bundleIdentifier) const;
    // The first application found of each identifier, in the order found.
    QStringList bundlePaths() const { return m_paths; }
    // Every application bundle found with an identifier, each copy.
    QStringList applicationPaths() const { return m_applicationPaths; }
    // Every bundle found with an identifier: each copy of each application
    // and every bundle inside one.
    QStringList everyBundlePath() const { return m_applicationPaths + m_nestedPaths; }

private:
    void addApplication(const QString &bundlePath);
    void addNestedBundle(const QString &bundlePath);
    void scanInsideBundle(const QString &bundlePath);

    QHash<QString, QStringList> m_applications; // lower-cased identifier → application bundles
    QHash<QString, QString> m_nested;           // lower-cased identifier → a bundle inside an application
    QStringList m_paths;
    QStringList m_applicationPaths;
    QStringList m_nestedPaths;
};

// The path of the installed application with that identifier, from a fresh
// scan of the application folders; empty when none is installed.
QString absolutePathForAppBundleWithIdentifier(const QString &bundleIdentifier);

} // namespace tw
