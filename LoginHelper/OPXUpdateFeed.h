#pragma once
// The update feed: RSS 2.0 whose items carry an <enclosure> with the build
// version ("version") and the short version ("shortVersionString") in the
// namespace "http://orlanex.io/xml-namespaces/update". The newest item (by
// numeric build version) is the offer. Pure functions.

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <optional>

struct OPXUpdateFeedItem {
    QString title;
    QString version;
    QString shortVersion;
};

Q_DECLARE_METATYPE(OPXUpdateFeedItem)

namespace OPXUpdateFeed {

inline const QString kNamespace = QStringLiteral("http://orlanex.io/xml-namespaces/update");
inline const QString kFeedPath = QStringLiteral("/utils/tw/TidewellCast.xml");

// nullopt for a malformed feed or one whose items carry no version.
std::optional<OPXUpdateFeedItem> newestItem(const QByteArray &feed);
// The item's build version is above the installed one.
bool isNewer(const OPXUpdateFeedItem &item, const QString &installedBuildVersion);

} // namespace OPXUpdateFeed
