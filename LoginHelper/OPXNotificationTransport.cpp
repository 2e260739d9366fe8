#include "LoginHelper/OPXNotificationTransport.h"

#include "Platform/Desktop/UserNotifications.h"

void OPXDesktopNotificationTransport::deliver(const OPXUserNotification &notification)
{
    tw::UserNotification n;
    n.title = notification.title;
    n.subtitle = notification.subtitle;
    n.informativeText = notification.informativeText;
    n.soundName = notification.soundName;
    tw::UserNotificationCenter::defaultCenter().deliverNotification(n);
    reportDelivered(notification);
}
