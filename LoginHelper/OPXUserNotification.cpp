/*
 * Converts a notification to a QVariantMap and back under one set of keys. toMap() leaves out an
 * invalid date, and fromMap() takes a missing date as unscheduled. Missing texts become empty
 * strings, but a wrong date or repeat interval rejects the whole map.
 */
#include "LoginHelper/OPXUserNotification.h"

namespace {
// Both directions share these keys; a map written under another spelling would read as if the
// entry were missing.
const QString kIdentifier = QStringLiteral("identifier");
const QString kTitle = QStringLiteral("title");
const QString kSubtitle = QStringLiteral("subtitle");
const QString kInformativeText = QStringLiteral("informativeText");
const QString kActionButtonTitle = QStringLiteral("actionButtonTitle");
const QString kSoundName = QStringLiteral("soundName");
const QString kUserInfo = QStringLiteral("userInfo");
const QString kDeliveryDate = QStringLiteral("deliveryDate");
const QString kRepeatDays = QStringLiteral("repeatDays");
} // namespace

QVariantMap OPXUserNotification::toMap() const
{
    QVariantMap map{{kIdentifier, identifier},         {kTitle, title},
                    {kSubtitle, subtitle},             {kInformativeText, informativeText},
                    {kActionButtonTitle, actionButtonTitle}, {kSoundName, soundName},
                    {kUserInfo, userInfo},             {kRepeatDays, qint64(repeatDays)}};
    if (deliveryDate.isValid())
        map.insert(kDeliveryDate, deliveryDate);
    return map;
}

std::optional<OPXUserNotification> OPXUserNotification::fromMap(const QVariantMap &map)
{
    OPXUserNotification n;
    n.identifier = map.value(kIdentifier).toString();
    n.title = map.value(kTitle).toString();
    n.subtitle = map.value(kSubtitle).toString();
    n.informativeText = map.value(kInformativeText).toString();
    n.actionButtonTitle = map.value(kActionButtonTitle).toString();
    n.soundName = map.value(kSoundName).toString();
    n.userInfo = map.value(kUserInfo).toMap();
    const QVariant date = map.value(kDeliveryDate);
    if (date.isValid()) {
        // The type is tested first because toDateTime() would also parse a string.
        if (date.metaType().id() != QMetaType::QDateTime || !date.toDateTime().isValid())
            return std::nullopt;
        n.deliveryDate = date.toDateTime();
    }
    const QVariant repeat = map.value(kRepeatDays, qint64(0));
    bool ok = false;
    const qint64 days = repeat.toLongLong(&ok);
    // Accepts 0 to 3660, which fits the int below. A string is refused even if it converts, so "7"
    // fails where the number 7 passes; a missing key falls back to 0.
    if (!ok || days < 0 || days > 3660 || repeat.metaType().id() == QMetaType::QString)
        return std::nullopt;
    n.repeatDays = int(days);
    return n;
}

QString OPXUserNotification::description() const
{
    // The three-argument arg() substitutes in one pass, so a title containing "%2" is left as it
    // is.
    return QStringLiteral("title: %1 deliveryDate: %2 repetitive: %3")
        .arg(title, deliveryDate.isValid() ? deliveryDate.toString(Qt::ISODate) : QStringLiteral("(null)"),
             repeatDays > 0 ? QStringLiteral("YES") : QStringLiteral("NO"));
}
