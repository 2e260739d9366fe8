/*
 * Builds the reminder notifications from localized texts; both kinds go through reminder(), so a
 * change to the button or the sound there reaches both.
 */
#include "LoginHelper/OPXQuickCleanupReminders.h"

#include "LoginHelper/OPXHelperStrings.h"
#include "Platform/Desktop/UserNotifications.h"

namespace OPXQuickCleanupReminders {

namespace {
OPXUserNotification reminder(const QString &title, const QString &informativeTextKey)
{
    OPXUserNotification n;
    n.title = title;
    n.informativeText = OPXHelperLocalizedString(informativeTextKey);
    n.actionButtonTitle = OPXHelperLocalizedString(QStringLiteral("Launch"));
    n.soundName = tw::UserNotification::kDefaultSoundName;
    return n;
}
} // namespace

OPXUserNotification issueReminderWithCount(quint64 count)
{
    QString title = OPXHelperPluralizedString(QStringLiteral("issueReminder.text"), count);
    // The count is used twice: first to pick the plural form, then as the number put in place of
    // the literal "%lu". A form without that marker keeps its text as it is.
    title.replace(QStringLiteral("%lu"), QString::number(count));
    return reminder(title, QStringLiteral("issueReminder.informativeText"));
}

OPXUserNotification maintenanceReminder()
{
    return reminder(OPXHelperLocalizedString(QStringLiteral("maintenanceReminder.title")),
                    QStringLiteral("maintenanceReminder.informativeText"));
}

} // namespace OPXQuickCleanupReminders
