/*
 * Pulls a property list out of an ELF executable: the section is located through ElfFile, its
 * bytes are read through a second opening of the path, then parsed into a map. A failure on the
 * way comes out as an empty or null result, so callers cannot tell a missing section from an
 * unreadable file.
 */
#include "Platform/ServiceManagement/EmbeddedPlist.h"

#include "Platform/Foundation/PropertyList.h"

#include <QFile>

namespace tw::sm {

namespace {

QVariantMap plistSection(const QString &path, const QString &section)
{
    const QByteArray data = elfSectionData(path, section);
    if (data.isEmpty())
        return {};
    const QVariant plist = tw::propertyListFromData(data);
    // A list whose root is an array or a string also gives an empty map.
    return plist.typeId() == QMetaType::QVariantMap ? plist.toMap() : QVariantMap();
}

} // namespace

std::optional<ElfSection> elfSection(const QString &path, const QString &sectionName)
{
    if (path.isEmpty())
        return std::nullopt;
    return ElfFile(path).section(sectionName.toUtf8());
}

QByteArray elfSectionData(const QString &path, const QString &sectionName)
{
    const std::optional<ElfSection> section = elfSection(path, sectionName);
    if (!section || section->size > (64u << 20))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(qint64(section->offset)))
        return {};
    const QByteArray data = file.read(qint64(section->size));
    // A short read, say of a file cut since the section was located, gives nothing rather than a
    // truncated list.
    return data.size() == qsizetype(section->size) ? data : QByteArray();
}

QVariantMap embeddedInfoPlist(const QString &executablePath)
{
    return plistSection(executablePath, kInfoPlistSection);
}

QVariantMap embeddedLaunchdPlist(const QString &executablePath)
{
    return plistSection(executablePath, kLaunchdPlistSection);
}

std::optional<QString> bundleVersionOfExecutable(const QString &executablePath)
{
    const QVariant version = embeddedInfoPlist(executablePath).value(QStringLiteral("CFBundleVersion"));
    // A missing key gives an invalid QVariant, so it ends here too.
    if (version.typeId() != QMetaType::QString)
        return std::nullopt;
    return version.toString();
}

} // namespace tw::sm
