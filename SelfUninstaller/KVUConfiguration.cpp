/*
 * Reads the uninstall property list into a map once and answers typed questions from it. Lists
 * pass through stringArray(), which checks their types, and the two path lists then go through
 * standardizedPaths() with the running user's home.
 */
#include "SelfUninstaller/KVUConfiguration.h"

#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"

#include <QDir>

KVUConfiguration::KVUConfiguration(const QString &path)
{
    const QVariant plist = tw::readPropertyListFile(path);
    // Any other root type, or an unreadable file, leaves the map empty, so isValid() is false.
    if (plist.metaType().id() == QMetaType::QVariantMap)
        m_dictionary = plist.toMap();
}

std::optional<QStringList> KVUConfiguration::stringArray(const QString &key) const
{
    const QVariant value = m_dictionary.value(key);
    if (value.metaType().id() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList list;
    for (const QVariant &item : value.toList()) {
        // One item that is not a string voids the whole list, rather than giving a shortened one.
        if (item.metaType().id() != QMetaType::QString)
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

QStringList KVUConfiguration::standardizedPaths(const QStringList &paths, const QString &home)
{
    QStringList out;
    for (QString path : paths) {
        // With home "/home/ann", "~/Library/" becomes "/home/ann/Library"; "~bob/x" is left
        // unexpanded.
        if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
            path = home + path.mid(1);
        out.append(QDir::cleanPath(path));
    }
    return out;
}

std::optional<QStringList> KVUConfiguration::paths() const
{
    const auto list = stringArray(QStringLiteral("Paths"));
    return list ? std::optional(standardizedPaths(*list, tw::homeDirectory())) : std::nullopt;
}

std::optional<QStringList> KVUConfiguration::optionalPaths() const
{
    const auto list = stringArray(QStringLiteral("OptionalPaths"));
    return list ? std::optional(standardizedPaths(*list, tw::homeDirectory())) : std::nullopt;
}

std::optional<QString> KVUConfiguration::dockIconLabel() const
{
    const QVariant value = m_dictionary.value(QStringLiteral("DockIcon"));
    if (value.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}
