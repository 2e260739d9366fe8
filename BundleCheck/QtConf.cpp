/*
 * Lists the folders a qt.conf can send Qt to, so that the caller can judge each one. The places
 * the file gives and the defaults of those it leaves out are gathered first, then searched for
 * environment variables, and only then joined to every prefix. Where the file can be read in more
 * than one way, the folders of each reading are listed. The result holds either a variable or
 * folders, or nothing when Qt keeps its own places.
 */
#include "BundleCheck/QtConf.h"

#include <QDir>
#include <QRegularExpression>
#include <QSettings>

namespace tw::bundlecheck {

namespace {

// Qt's places and their defaults under the prefix (QLibraryInfo::LibraryPath).
const QList<std::pair<QString, QString>> &qtPlaces()
{
    // A place missing from this table is listed only when the file itself names it. A default of
    // "." is the prefix itself.
    static const QList<std::pair<QString, QString>> places{
        {QStringLiteral("Documentation"), QStringLiteral("doc")},
        {QStringLiteral("Headers"), QStringLiteral("include")},
        {QStringLiteral("Libraries"), QStringLiteral("lib")},
        {QStringLiteral("LibraryExecutables"), QStringLiteral("libexec")},
        {QStringLiteral("Binaries"), QStringLiteral("bin")},
        {QStringLiteral("Plugins"), QStringLiteral("plugins")},
        {QStringLiteral("QmlImports"), QStringLiteral("qml")},
        {QStringLiteral("ArchData"), QStringLiteral(".")},
        {QStringLiteral("Data"), QStringLiteral(".")},
        {QStringLiteral("Translations"), QStringLiteral("translations")},
        {QStringLiteral("Examples"), QStringLiteral("examples")},
        {QStringLiteral("Tests"), QStringLiteral("tests")},
        {QStringLiteral("Settings"), QStringLiteral(".")},
    };
    return places;
}

QStringList entriesOf(const QVariant &value)
{
    // QSettings turns an unquoted value with commas into a list, so "a, b" gives two entries.
    return value.typeId() == QMetaType::QStringList ? value.toStringList() : QStringList{value.toString()};
}

QString absoluteUnder(const QString &base, const QString &place)
{
    // An absolute place ignores the base; "../plugins" under "/opt/app/bin" gives
    // "/opt/app/plugins".
    return place.startsWith(QLatin1Char('/')) ? QDir::cleanPath(place) : QDir::cleanPath(base + QLatin1Char('/') + place);
}

} // namespace

QStringList qtConfNames()
{
    return {QStringLiteral("qt6.conf"), QStringLiteral("qt.conf")};
}

QtConfFolders qtConfFolders(const QString &path, const QString &programFolder)
{
    QtConfFolders result;
    QSettings settings(path, QSettings::IniFormat);
    const QStringList groups = settings.childGroups();
    // A file with neither group goes on, and all the defaults apply.
    if (groups.contains(QLatin1String("Platforms")) && !groups.contains(QLatin1String("Paths")))
        return result; // Qt keeps its own places
    settings.beginGroup(QStringLiteral("Paths"));

    QList<std::pair<QString, QStringList>> places; // each place with its entries
    const QStringList named = settings.childKeys();
    for (const QString &key : named)
        places.append({key, entriesOf(settings.value(key))});
    // Without a Prefix the base is the program's own folder.
    if (!named.contains(QLatin1String("Prefix")))
        places.append({QStringLiteral("Prefix"), {QStringLiteral(".")}});
    for (const auto &[key, fallback] : qtPlaces()) {
        // Qml2Imports names the same place, and its entries are already listed under that key, so
        // the default must not be added.
        const bool given = named.contains(key) || (key == QLatin1String("QmlImports") && named.contains(QLatin1String("Qml2Imports")));
        if (!given)
            places.append({key, {fallback}});
    }

    static const QRegularExpression variable(QStringLiteral("\\$\\(([^)]*)\\)"));
    for (const auto &[key, entries] : std::as_const(places)) {
        for (const QString &entry : entries) {
            const QRegularExpressionMatch match = variable.match(entry);
            if (match.hasMatch()) {
                // The whole match is kept, as in "$(HOME)", for the caller's message.
                result.environment = match.captured(0);
                return result;
            }
        }
    }

    // Every entry of Prefix is a base; a list of several is the program's
    // folder to the Qt that reads a place as one string.
    QStringList bases;
    // Prefix may stand anywhere in the list, so all bases are collected before any other place is
    // joined to them.
    for (const auto &[key, entries] : std::as_const(places)) {
        if (key != QLatin1String("Prefix"))
            continue;
        for (const QString &entry : entries)
            bases.append(absoluteUnder(programFolder, entry));
        if (entries.size() > 1)
            bases.append(QDir::cleanPath(programFolder));
    }
    result.folders = bases;
    for (const auto &[key, entries] : std::as_const(places)) {
        if (key == QLatin1String("Prefix"))
            continue;
        for (const QString &entry : entries) {
            for (const QString &base : std::as_const(bases))
                result.folders.append(absoluteUnder(base, entry));
        }
    }
    // An absolute entry gives the same folder under each base, and "." repeats the base.
    result.folders.removeDuplicates();
    return result;
}

} // namespace tw::bundlecheck
