#pragma once
// The rules that mark paths the shredder should not take without the user's
// say-so: system folders, the user's keychains and keys, Finder-style
// metadata files. They come from the bundle resource
// "LUNShredderEnginePreferences.plist", a dictionary of four string arrays:
//   "ProtectedPrefixesForRootDirectory"  absolute prefixes ("/usr", "/System")
//   "ProtectedPrefixesForHomeDirectory"  prefixes below the home folder (".ssh")
//   "ProtectedFilenamePrefixes"          prefixes of the last path component (".DS")
//   "ProtectedPaths"                     whole paths ("/", "/Applications")
// Prefixes are plain, case-sensitive character prefixes. A missing or
// unreadable resource, a root that is not a dictionary and entries that are
// not strings leave those rules empty.
//
// A path is judged as given and again with its folders resolved (links and
// ".." followed, the last name kept, since a final link is removed rather
// than followed), so a link into /etc cannot slip past. Root prefixes also
// count below the system root ($TIDEWELL_ROOT) when one is set.
//
// Beside the resource's rules stand the places no list of prefixes can name
// (isProtectedBySystem): whatever tw::SystemProtection protects ("/", every
// home folder of the user database, root's first-level folders, the Linux
// system folders and their contents), the user's home folder itself, and
// every mount point of the mount table. The engine asks both.
//
// The rules only classify; they never refuse a removal. Read once, then
// immutable: any thread.

#include <QString>
#include <QStringList>
#include <QVariantMap>

class LUNShredderEnginePreferences {
public:
    // Reads the main bundle's resource.
    LUNShredderEnginePreferences();
    // Reads the property list at `resourcePath` (tests, other bundles).
    explicit LUNShredderEnginePreferences(const QString &resourcePath);

    QVariantMap preferencesDictionary() const { return m_dictionary; }

    QStringList rootProtectedPrefixes() const { return m_rootPrefixes; }
    QStringList homeProtectedPrefixes() const { return m_homePrefixes; }
    QStringList protectedFilenamePrefixes() const { return m_namePrefixes; }
    QStringList protectedPaths() const { return m_paths; }
    // The root prefixes (and, below a system root, their copies there), then
    // the home folder joined with each home prefix.
    QStringList protectedPathPrefixes() const;

    static bool validateString(const QString &string, const QStringList &prefixes);
    bool validateAgainstNamePrefixes(const QString &path) const;
    bool validateAgainstPathPrefixes(const QString &path) const;
    bool validateAgainstAbsolutePath(const QString &path) const;

    // The name test, the prefix test, the exact-path test, for the path as
    // given and for its resolved form.
    bool isProtectedPath(const QString &path) const;

    // The system's own protected places (see above), for the path as given
    // and for its resolved form.
    static bool isProtectedBySystem(const QString &path);
    // Why isProtectedBySystem holds, in a few words ("your home folder", "a
    // mounted volume", "a folder or file the system needs"); empty when it
    // does not.
    static QString systemProtectionReason(const QString &path);

    // The last path component: a trailing slash is ignored and "/" stays "/".
    static QString lastPathComponent(const QString &path);
    // The path with its folders resolved and its last name kept; the path
    // cleaned when its folder does not exist.
    static QString resolvedPath(const QString &path);

private:
    bool matchesAsGiven(const QString &path) const;

    QVariantMap m_dictionary;
    QStringList m_rootPrefixes;
    QStringList m_homePrefixes;
    QStringList m_namePrefixes;
    QStringList m_paths;
};
