/*
 * Derives an application's name, icon and identity from its path alone. Each function returns
 * early on an empty path, then lets the ".desktop" ending choose between reading a desktop entry
 * and opening a bundle. Names and identities end in a fallback taken from the path, so an
 * unreadable application still gets one, while a missing icon stays empty.
 */
#include "Platform/LaunchServices/ApplicationFacts.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/LaunchServices/DesktopEntry.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace tw {
namespace {

const QString kDesktopSuffix = QStringLiteral(".desktop");

bool isDesktopEntry(const QString &path)
{
    return path.endsWith(kDesktopSuffix);
}

// The last path component without the given ending (any letter case).
QString baseName(const QString &path, const QString &ending)
{
    // cleanPath drops a trailing slash, without which "/Apps/Foo.app/" would have an empty file
    // name.
    QString name = QFileInfo(QDir::cleanPath(path)).fileName();
    // The name must be longer than the ending, so a file called just ".desktop" keeps its name
    // instead of becoming empty.
    if (name.size() > ending.size() && name.endsWith(ending, Qt::CaseInsensitive))
        name.chop(ending.size());
    return name;
}

} // namespace

QString applicationDisplayName(const QString &applicationPath)
{
    if (applicationPath.isEmpty())
        return {};
    if (isDesktopEntry(applicationPath)) {
        if (const auto entry = DesktopEntry::read(applicationPath)) {
            const QString full = QLocale().name();                          // de_DE
            const QString language = full.section(QLatin1Char('_'), 0, 0); // de
            // Most specific first: for de_DE the keys tried are Name[de_DE], Name[de], Name. A
            // blank value counts as missing and moves on to the next.
            for (const QString &key : {QStringLiteral("Name[%1]").arg(full), QStringLiteral("Name[%1]").arg(language),
                                       QStringLiteral("Name")}) {
                const QString name = entry->value(key).trimmed();
                if (!name.isEmpty())
                    return name;
            }
        }
        // Reached when the entry cannot be read or holds no usable name.
        return baseName(applicationPath, kDesktopSuffix);
    }
    const Bundle bundle(applicationPath);
    if (bundle.isValid()) {
        for (const QString &key : {QStringLiteral("CFBundleDisplayName"), QStringLiteral("CFBundleName")}) {
            const QString name = bundle.objectForInfoDictionaryKey(key).toString().trimmed();
            if (!name.isEmpty())
                return name;
        }
    }
    return baseName(applicationPath, QStringLiteral(".app"));
}

QString applicationIconName(const QString &applicationPath)
{
    if (applicationPath.isEmpty())
        return {};
    if (isDesktopEntry(applicationPath)) {
        const auto entry = DesktopEntry::read(applicationPath);
        return entry ? entry->value(QStringLiteral("Icon")).trimmed() : QString();
    }
    const Bundle bundle(applicationPath);
    if (!bundle.isValid())
        return {};
    const QString icon = bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleIconFile")).toString();
    // A name inside Resources only.
    if (icon.isEmpty() || icon.contains(QLatin1Char('/')) || icon.startsWith(QLatin1Char('.')))
        return {};
    const QString resources = bundle.resourcePath();
    // The name as written comes first, so "app.png" is found directly, while "app" goes on to
    // "app.png", "app.svg" and "app.icns". The first regular file wins; a folder of that name is
    // passed over.
    for (const QString &candidate : {icon, icon + QStringLiteral(".png"), icon + QStringLiteral(".svg"),
                                     icon + QStringLiteral(".icns")}) {
        const QString path = resources + QLatin1Char('/') + candidate;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QString applicationIdentity(const QString &applicationPath)
{
    if (applicationPath.isEmpty())
        return {};
    if (isDesktopEntry(applicationPath))
        return baseName(applicationPath, kDesktopSuffix);
    const QString identifier = Bundle(applicationPath).bundleIdentifier().trimmed();
    if (!identifier.isEmpty())
        return identifier;
    const QString name = QFileInfo(QDir::cleanPath(applicationPath)).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last extension goes: "Tool.x.app" gives "Tool.x". A leading dot (index 0) or no dot
    // (-1) leaves the name whole, so ".tool" does not turn into an empty identity.
    return dot > 0 ? name.left(dot) : name;
}

} // namespace tw
