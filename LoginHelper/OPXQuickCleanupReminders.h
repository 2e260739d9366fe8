#pragma once
// The two reminder kinds of the helper, texts from its string table: the
// issue reminder (the marked-item count in its title) and the maintenance
// reminder. Both have the action button "Launch" and the default sound, and
// no date, repeat interval or user info: the caller sets those.

#include "LoginHelper/OPXUserNotification.h"

namespace OPXQuickCleanupReminders {

OPXUserNotification issueReminderWithCount(quint64 count);
OPXUserNotification maintenanceReminder();

} // namespace OPXQuickCleanupReminders
