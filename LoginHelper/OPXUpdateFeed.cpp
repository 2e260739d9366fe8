/*
 * Finds the update to offer by reading the feed as a stream, one item at a time. Each item is
 * gathered in current and, at its end tag, replaces newest if its version is higher. isNewer()
 * then compares the result with the installed build by the same numeric comparison.
 */
#include "LoginHelper/OPXUpdateFeed.h"

#include "Common/LUNSystemVersion.h"

#include <QXmlStreamReader>

namespace OPXUpdateFeed {

std::optional<OPXUpdateFeedItem> newestItem(const QByteArray &feed)
{
    QXmlStreamReader xml(feed);
    std::optional<OPXUpdateFeedItem> newest;
    OPXUpdateFeedItem current;
    bool inItem = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("item")) {
                inItem = true;
                // Cleared so that an item without an enclosure does not inherit the version of the
                // one before.
                current = {};
            } else if (inItem && name == QLatin1String("title") && xml.namespaceUri().isEmpty()) {
                // inItem keeps the channel's own title out, and the empty namespace any prefixed
                // title element.
                current.title = xml.readElementText().trimmed();
            } else if (inItem && name == QLatin1String("enclosure")) {
                const auto attributes = xml.attributes();
                current.version = attributes.value(kNamespace, QStringLiteral("version")).toString().trimmed();
                current.shortVersion = attributes.value(kNamespace, QStringLiteral("shortVersionString")).toString().trimmed();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("item")) {
            inItem = false;
            // Strictly greater, so of two items with the same version the earlier one stays.
            if (!current.version.isEmpty() &&
                (!newest || LUNSystemVersion::compareNumerically(current.version, newest->version) > 0))
                newest = current;
        }
    }
    // An error anywhere discards even an item already found, so a feed cut off halfway offers
    // nothing.
    if (xml.hasError())
        return std::nullopt;
    return newest;
}

bool isNewer(const OPXUpdateFeedItem &item, const QString &installedBuildVersion)
{
    return LUNSystemVersion::compareNumerically(item.version, installedBuildVersion) > 0;
}

} // namespace OPXUpdateFeed
