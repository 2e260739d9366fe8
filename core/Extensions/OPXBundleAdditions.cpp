/*
 * Answers questions about an application bundle from its information list, re-read from disk for
 * each lookup. A URL is first reduced to a plain local path, the list is parsed into a map, and
 * single keys are then taken from it with a type check. A missing list, a missing key and a value
 * of the wrong type all end as an empty optional, which callers either pass on or replace with a
 * fallback.
 */
#include "core/Extensions/OPXBundleAdditions.h"

#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/StringTable.h"

#include <QFileInfo>
#include <QStringList>

namespace {

QString bundlePathOf(const QUrl &url)
{
    QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    // The size test keeps "/" itself intact. A trailing slash must go because QFileInfo would
    // otherwise see an empty file name, and executablePathForBundleUrl takes its fallback name
    // from there.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

std::optional<QVariantMap> infoDictionaryAtPath(const QString &bundlePath)
{
    if (bundlePath.isEmpty())
        return std::nullopt;
    QString plist = bundlePath + QStringLiteral("/Contents/Info.plist");
    // Only existence decides: a Contents/Info.plist that is there but does not parse to a
    // dictionary gives nothing, without a try at the flat location.
    if (!QFileInfo::exists(plist))
        plist = bundlePath + QStringLiteral("/Info.plist"); // flat bundles
    const QVariant value = tw::readPropertyListFile(plist);
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value.toMap();
}

std::optional<QString> stringFor(const std::optional<QVariantMap> &info, const char *key)
{
    if (!info)
        return std::nullopt;
    const QVariant value = info->value(QLatin1String(key));
    // No conversion is made, so a number or date under the key counts as absent.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// Lower-cases everything first, then raises the first character after each whitespace: "ACME
// soft-ware" becomes "Acme Soft-ware", since a hyphen starts no new word.
QString capitalizedWords(const QString &text)
{
    QString result = text.toLower();
    bool startOfWord = true;
    for (QChar &c : result) {
        if (c.isSpace()) {
            startOfWord = true;
        } else if (startOfWord) {
            c = c.toUpper();
            startOfWord = false;
        }
    }
    return result;
}

} // namespace

std::optional<QVariantMap> infoDictionaryForURL(const QUrl &bundleURL)
{
    return infoDictionaryAtPath(bundlePathOf(bundleURL));
}

std::optional<QString> bundleIdentifierForBundleUrl(const QUrl &bundleURL)
{
    return stringFor(infoDictionaryForURL(bundleURL), "CFBundleIdentifier");
}

std::optional<QString> bundleNameForBundleUrl(const QUrl &bundleURL)
{
    return stringFor(infoDictionaryForURL(bundleURL), "CFBundleName");
}

QString executablePathForBundleUrl(const QUrl &bundleURL)
{
    const QString path = bundlePathOf(bundleURL);
    QString executable = stringFor(infoDictionaryAtPath(path), "CFBundleExecutable").value_or(QString());
    // Covers both a missing and an empty name. completeBaseName drops only the last extension, so
    // "My.Tool.app" gives "My.Tool".
    if (executable.isEmpty())
        executable = QFileInfo(path).completeBaseName();
    return path + QStringLiteral("/Contents/MacOS/") + executable;
}

std::optional<QString> bundleVersionForBundlePath(const QString &bundlePath)
{
    if (bundlePath.isEmpty())
        return std::nullopt;
    const auto info = infoDictionaryAtPath(bundlePath);
    const auto shortVersion = stringFor(info, "CFBundleShortVersionString");
    if (shortVersion && !shortVersion->isEmpty())
        return shortVersion;
    return stringFor(info, "CFBundleVersion");
}

std::optional<QString> companyNameForBundlePath(const QString &bundlePath)
{
    const auto identifier = stringFor(infoDictionaryAtPath(bundlePath), "CFBundleIdentifier");
    if (!identifier)
        return std::nullopt;
    const QStringList parts = identifier->split(QLatin1Char('.'));
    // split yields at least one part even for an empty identifier, so last() is always valid here.
    return parts.size() > 2 ? parts.at(1) : parts.last();
}

QString applicationDescriptionForBundlePath(const QString &bundlePath)
{
    if (bundlePath.isEmpty())
        return {};
    // The company and the version each read the list anew. An empty company name drops the "by"
    // part together with its comma.
    const QString company = companyNameForBundlePath(bundlePath).value_or(QString());
    const QString version =
        bundleVersionForBundlePath(bundlePath).value_or(tw::localizedString(QStringLiteral("unknown")));
    QString text;
    if (!company.isEmpty()) {
        text += QStringLiteral("%1 %2").arg(tw::localizedString(QStringLiteral("by")), capitalizedWords(company));
        text += QStringLiteral(", ");
    }
    text += QStringLiteral("%1: %2").arg(tw::localizedString(QStringLiteral("version")), version);
    return text;
}

QSet<QString> fileExtensionsForInfoPlist(const QVariantMap &infoDictionary)
{
    // Malformed entries are skipped one by one, so the rest still count. Case is kept: "TXT" and
    // "txt" are two members.
    QSet<QString> result;
    const QVariant types = infoDictionary.value(QStringLiteral("CFBundleDocumentTypes"));
    if (types.typeId() != QMetaType::QVariantList)
        return result;
    for (const QVariant &type : types.toList()) {
        if (type.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariant extensions = type.toMap().value(QStringLiteral("CFBundleTypeExtensions"));
        if (extensions.typeId() != QMetaType::QVariantList)
            continue;
        for (const QVariant &extension : extensions.toList())
            if (extension.typeId() == QMetaType::QString)
                result.insert(extension.toString());
    }
    return result;
}
