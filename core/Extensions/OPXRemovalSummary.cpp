#include "core/Extensions/OPXRemovalSummary.h"

#include "Common/LUNByteCountFormatter.h"
#include "Common/LUNUtil.h"
#include "Platform/Foundation/StringTable.h"

namespace {

constexpr qsizetype kNamesShown = 3;

} // namespace

QString OPXRemovalSummary(quint64 removedCount, quint64 freedBytes, const QStringList &names)
{
    const QString count = QString::number(removedCount);
    QString text;
    if (names.isEmpty()) {
        text = removedCount == 1 ? tw::localizedString(QStringLiteral("1 item removed."))
                                 : tw::localizedString(QStringLiteral("%lu items removed.")).replace(QStringLiteral("%lu"), count);
    } else {
        QString listed = names.mid(0, kNamesShown).join(QStringLiteral(", "));
        if (names.size() > kNamesShown)
            listed += QStringLiteral(", …");
        const QString key = QStringLiteral("RemovedItemsNamed");
        QString format = LUNUtil::pluralizedString(key, removedCount);
        if (format.startsWith(key)) // no entry in the string table
            format = removedCount == 1 ? QStringLiteral("%lu item removed: %@.") : QStringLiteral("%lu items removed: %@.");
        text = format.replace(QStringLiteral("%lu"), count).replace(QStringLiteral("%@"), listed);
    }
    // The home screen's line of Quick Cleanup, without its bold marks.
    QString recovered = tw::localizedString(QStringLiteral("Amount of hard disk space recovered: <b>%@</b>"));
    recovered.remove(QStringLiteral("<b>")).remove(QStringLiteral("</b>"));
    return text + QLatin1Char(' ')
        + recovered.replace(QStringLiteral("%@"), LUNByteCountFormatter::stringFromByteCount(qint64(freedBytes), 0));
}
