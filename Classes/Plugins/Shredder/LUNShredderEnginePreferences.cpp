/*
 * Classifies paths as protected by matching them against prefix and exact-path rules read once
 * from a property list, and separately against places the running system reports, such as mount
 * points. isProtectedPath runs the three list tests on the path as given and then on its resolved
 * form. systemProtectionReason makes the checks that need no list and returns a text, whose
 * emptiness isProtectedBySystem turns into a yes or no. The rules stay fixed after construction,
 * but the home folder, system root and mount table are asked for again on each call that needs
 * them.
 */
#include "Classes/Plugins/Shredder/LUNShredderEnginePreferences.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/Foundation/SystemProtection.h"
#include "Platform/Hardware/Volumes.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kRootPrefixesKey = QStringLiteral("ProtectedPrefixesForRootDirectory");
const QString kHomePrefixesKey = QStringLiteral("ProtectedPrefixesForHomeDirectory");
const QString kNamePrefixesKey = QStringLiteral("ProtectedFilenamePrefixes");
const QString kPathsKey = QStringLiteral("ProtectedPaths");

// The strings of an array entry; anything else counts as no rule.
QStringList stringsForKey(const QVariantMap &dictionary, const QString &key)
{
    QStringList result;
    const QVariant value = dictionary.value(key);
    // Both list types pass, since toList converts a string list too. A single string in place of
    // an array gives no rules.
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return result;
    for (const QVariant &entry : value.toList()) {
        if (entry.typeId() == QMetaType::QString)
            result.append(entry.toString());
    }
    return result;
}

QString joinPathComponent(const QString &folder, const QString &component)
{
    // An empty home prefix therefore yields the home folder itself, which as a prefix covers
    // everything below it.
    if (component.isEmpty())
        return folder;
    if (folder.endsWith(QLatin1Char('/')))
        return folder + component;
    return folder + QLatin1Char('/') + component;
}

} // namespace

LUNShredderEnginePreferences::LUNShredderEnginePreferences()
    : LUNShredderEnginePreferences(tw::Bundle::mainBundle().pathForResource(
          QStringLiteral("LUNShredderEnginePreferences"), QStringLiteral("plist")))
{
}

LUNShredderEnginePreferences::LUNShredderEnginePreferences(const QString &resourcePath)
{
    if (resourcePath.isEmpty())
        return;
    const QVariant root = tw::readPropertyListFile(resourcePath);
    if (root.typeId() != QMetaType::QVariantMap)
        return;
    m_dictionary = root.toMap();
    m_rootPrefixes = stringsForKey(m_dictionary, kRootPrefixesKey);
    m_homePrefixes = stringsForKey(m_dictionary, kHomePrefixesKey);
    m_namePrefixes = stringsForKey(m_dictionary, kNamePrefixesKey);
    m_paths = stringsForKey(m_dictionary, kPathsKey);
}

QStringList LUNShredderEnginePreferences::protectedPathPrefixes() const
{
    // The copy grows while the member is looped over, so the loop does not run over its own
    // additions. With a system root of "/mnt/x", the rule "/usr" also yields "/mnt/x/usr".
    QStringList prefixes = m_rootPrefixes;
    const QString systemRoot = tw::systemRoot();
    if (!systemRoot.isEmpty()) {
        for (const QString &prefix : m_rootPrefixes) {
            if (prefix.startsWith(QLatin1Char('/')))
                prefixes.append(systemRoot + prefix);
        }
    }
    const QString home = tw::homeDirectory();
    for (const QString &prefix : m_homePrefixes)
        prefixes.append(joinPathComponent(home, prefix));
    return prefixes;
}

bool LUNShredderEnginePreferences::validateString(const QString &string, const QStringList &prefixes)
{
    for (const QString &prefix : prefixes) {
        // Characters are compared, not path components: the prefix "/usr" matches "/usr/bin" and
        // also "/usrdata".
        if (string.startsWith(prefix, Qt::CaseSensitive))
            return true;
    }
    return false;
}

bool LUNShredderEnginePreferences::validateAgainstNamePrefixes(const QString &path) const
{
    return validateString(lastPathComponent(path), m_namePrefixes);
}

bool LUNShredderEnginePreferences::validateAgainstPathPrefixes(const QString &path) const
{
    return validateString(path, protectedPathPrefixes());
}

bool LUNShredderEnginePreferences::validateAgainstAbsolutePath(const QString &path) const
{
    return m_paths.contains(path);
}

bool LUNShredderEnginePreferences::matchesAsGiven(const QString &path) const
{
    return validateAgainstNamePrefixes(path) || validateAgainstPathPrefixes(path)
        || validateAgainstAbsolutePath(path);
}

bool LUNShredderEnginePreferences::isProtectedPath(const QString &path) const
{
    if (matchesAsGiven(path))
        return true;
    // If "/tmp/x" is a link to "/etc", then "/tmp/x/hosts" passes the first test as plain text but
    // resolves to "/etc/hosts", which an "/etc" prefix catches. The second test is skipped when
    // resolving changed nothing.
    const QString resolved = resolvedPath(path);
    return resolved != path && matchesAsGiven(resolved);
}

bool LUNShredderEnginePreferences::isProtectedBySystem(const QString &path)
{
    return !systemProtectionReason(path).isEmpty();
}

QString LUNShredderEnginePreferences::systemProtectionReason(const QString &path)
{
    if (path.isEmpty())
        return {};
    QString given = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    // Mount points and the home folder are compared as whole strings below, so a trailing slash
    // would make "/mnt/disk/" miss the mount point "/mnt/disk". A lone "/" is kept.
    while (given.size() > 1 && given.endsWith(QLatin1Char('/')))
        given.chop(1);
    QStringList forms{given, resolvedPath(path)};
    forms.removeDuplicates();

    const QString home = QDir::cleanPath(tw::homeDirectory());
    // The home folder may itself be reached through a link, so its canonical form is compared as
    // well. That form is empty when the folder does not exist, hence the test before it is used.
    const QString canonicalHome = QFileInfo(home).canonicalFilePath();
    QStringList mountPoints;
    for (const tw::MountEntry &mount : tw::mountedVolumes())
        mountPoints.append(mount.mountPoint);
    for (const QString &form : std::as_const(forms)) {
        // Only equality counts for the home folder and for mount points; files inside them are not
        // matched by these two tests.
        if (form == home || (!canonicalHome.isEmpty() && form == canonicalHome))
            return tw::localizedString(QStringLiteral("your home folder"));
        if (mountPoints.contains(form))
            return tw::localizedString(QStringLiteral("a mounted volume"));
    }
    if (tw::SystemProtection::isProtectedPath(given))
        return tw::localizedString(QStringLiteral("a folder or file the system needs"));
    return {};
}

QString LUNShredderEnginePreferences::lastPathComponent(const QString &path)
{
    QString trimmed = path;
    // Stopping at one character keeps the root from becoming an empty string: "//" ends as "/",
    // while "/a/b/" gives "/a/b" and so the name "b".
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    return trimmed.section(QLatin1Char('/'), -1);
}

QString LUNShredderEnginePreferences::resolvedPath(const QString &path)
{
    if (path.isEmpty())
        return path;
    // No lexical clean-up first: "link/.." means the folder above the link's
    // target, which only the file system can tell.
    QString absolute = path.startsWith(QLatin1Char('/')) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    while (absolute.size() > 1 && absolute.endsWith(QLatin1Char('/')))
        absolute.chop(1);
    if (absolute == QLatin1String("/"))
        return absolute;
    // The text holds at least one slash by now, because it either began with one or was joined to
    // the current folder. Position 0 means the item lies directly in the root, where the part
    // before the slash would be empty.
    const qsizetype slash = absolute.lastIndexOf(QLatin1Char('/'));
    const QString name = absolute.mid(slash + 1);
    // A final "." or ".." is no entry whose name could be kept, so the whole path is resolved. If
    // "/a/link" points to "/b/c", then "/a/link/.." becomes "/b".
    if (name == QLatin1String(".") || name == QLatin1String("..")) {
        const QString whole = QFileInfo(absolute).canonicalFilePath();
        return whole.isEmpty() ? QDir::cleanPath(absolute) : whole;
    }
    const QString folder = QFileInfo(slash == 0 ? QStringLiteral("/") : absolute.left(slash)).canonicalFilePath();
    if (folder.isEmpty())
        return QDir::cleanPath(absolute);
    return joinPathComponent(folder, name);
}
