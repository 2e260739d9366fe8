/*
 * Adds application tiles to the list of kept applications in the Dock's preferences domain.
 * LUNDock::addIcon reads the stored list, compares its locations with the new path, appends what
 * tileForPath builds, writes the domain and then calls restart. Both sides of the comparison are
 * normalised first, so a different spelling of one location does not add a second tile.
 */
#include "Common/LUNDock.h"

#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QVariantList>

#include <optional>
#include <spdlog/spdlog.h>

namespace {

// Shared by tileURLs, which reads tiles, and tileForPath, which writes them, so that both keep to
// one shape.
const QString kTileDataKey = QStringLiteral("tile-data");
const QString kFileDataKey = QStringLiteral("file-data");
const QString kFileLabelKey = QStringLiteral("file-label");
const QString kURLStringKey = QStringLiteral("_CFURLString");
const QString kURLStringTypeKey = QStringLiteral("_CFURLStringType");

bool isDictionary(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

// URLs compare without a trailing slash: a folder's URL may carry one.
QUrl normalized(const QUrl &url)
{
    return url.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments);
}

// The tilde is expanded before the path is cleaned. The other way round, cleaning would treat it
// as an ordinary folder name and reduce ~/../x to x.
QUrl fileURL(const QString &path)
{
    return normalized(QUrl::fromLocalFile(QDir::cleanPath(tw::expandTilde(path))));
}

// The URLs of the tiles in order, or nullopt when an element breaks the
// tile shape (the caller then treats the list as empty).
std::optional<QList<QUrl>> tileURLs(const QVariantList &apps)
{
    QList<QUrl> urls;
    for (const QVariant &element : apps) {
        if (!isDictionary(element))
            return std::nullopt;
        const QVariant tileData = element.toMap().value(kTileDataKey);
        if (!isDictionary(tileData))
            return std::nullopt;
        const QVariant fileData = tileData.toMap().value(kFileDataKey);
        if (!isDictionary(fileData))
            return std::nullopt;
        const QVariant urlString = fileData.toMap().value(kURLStringKey);
        // A tile without a text URL still has the right shape, so it is passed over and does not
        // spoil the whole list.
        if (urlString.typeId() != QMetaType::QString)
            continue;
        const QString text = urlString.toString();
        QUrl url;
        if (text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1Char('~')))
            url = fileURL(text);
        else
            url = normalized(QUrl(text, QUrl::StrictMode));
        if (url.isValid() && !url.isEmpty())
            urls.append(url);
    }
    return urls;
}

} // namespace

QVariantMap LUNDock::tileForPath(const QString &path)
{
    // Stores the path in the form that fileURL gives it, so a later addIcon for the same location
    // finds this tile.
    const QString cleanPath = fileURL(path).toLocalFile();
    QVariantMap fileData;
    fileData.insert(kURLStringKey, cleanPath);
    fileData.insert(kURLStringTypeKey, qint64(0));
    QVariantMap tileData;
    tileData.insert(kFileDataKey, fileData);
    // Only the last suffix is cut off: "Tool 1.2.app" gives "Tool 1.2".
    tileData.insert(kFileLabelKey, QFileInfo(cleanPath).completeBaseName());
    QVariantMap tile;
    tile.insert(kTileDataKey, tileData);
    return tile;
}

void LUNDock::addIcon(const QString &path)
{
    if (path.isEmpty())
        return;
    const QVariant apps = tw::UserDefaults::persistentDomain(kDockDomain).value(kPersistentAppsKey);
    // A missing list arrives as an invalid QVariant and ends here too, so no list is created where
    // there was none.
    if (apps.typeId() != QMetaType::QVariantList)
        return;
    QVariantList list = apps.toList();
    const QList<QUrl> present = tileURLs(list).value_or(QList<QUrl>());
    if (present.contains(fileURL(path)))
        return;

    list.append(tileForPath(path));
    tw::UserDefaults dock(kDockDomain);
    dock.setObject(kPersistentAppsKey, list);
    tw::Error error;
    // A failed write ends with a warning and without a restart, since there is no newly stored
    // list to load.
    if (!dock.synchronize(&error)) {
        spdlog::warn("Dock: could not write the kept applications: {}", error.localizedDescription.toStdString());
        return;
    }
    restart();
}

void LUNDock::restart()
{
    spdlog::info("Dock: no Dock process runs on this system; the kept applications are stored but nothing is restarted");
}
