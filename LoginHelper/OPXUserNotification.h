#pragma once
// One user notification of the helper: its texts, the action button, the
// user info (analytics category and label, the click's action), and for a
// scheduled one its delivery date and repeat interval in days. A plain value;
// toMap/fromMap give its property-list form (also what a click's action
// notification carries under "UserNotification").

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <optional>

struct OPXUserNotification {
    QString identifier; // given by the scheduler; empty for immediate ones
    QString title;
    QString subtitle;
    QString informativeText;
    QString actionButtonTitle; // empty: no action button
    QString soundName;         // "default" or empty
    QVariantMap userInfo;
    QDateTime deliveryDate;    // scheduled ones only
    int repeatDays = 0;        // 0: once

    QVariantMap toMap() const;
    // nullopt when the date or the repeat interval is unusable.
    static std::optional<OPXUserNotification> fromMap(const QVariantMap &map);
    // "title: %@ deliveryDate: %@ repetitive: %@".
    QString description() const;
    bool operator==(const OPXUserNotification &) const = default;
};
