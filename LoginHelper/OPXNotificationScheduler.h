#pragma once
// The helper's own schedule of notifications for later: kept in
// "ScheduledNotifications.plist" in the support folder (an array of
// notification dictionaries, written atomically after every change), so a
// reminder survives the helper's restart.
//
// Due dates are checked against tw::Clock every checkInterval (60 s; a
// suspend or a clock change delays a delivery by that much at most) and at
// once on start(); a notification due while the helper was not running is
// delivered once then. A repeating one moves on by whole repeat intervals
// until it lies past now; a one-off one leaves the schedule.
//
// An unreadable file is renamed aside (".corrupt") and logged; entries with
// a bad date or repeat interval are dropped. Main thread.

#include "LoginHelper/OPXUserNotification.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>

class OPXNotificationScheduler : public QObject {
    Q_OBJECT
public:
    using DueHandler = std::function<void(const OPXUserNotification &)>;

    // Empty path: the support folder's file.
    explicit OPXNotificationScheduler(const QString &path = QString(), int checkIntervalMilliseconds = 60000,
                                      QObject *parent = nullptr);

    static QString defaultPath();
    QString path() const { return m_path; }

    void setDueHandler(DueHandler handler) { m_dueHandler = std::move(handler); }
    // Reads the file and checks at once, then every interval.
    void start();

    // The notification gets an identifier when it has none. Needs a date.
    OPXUserNotification schedule(OPXUserNotification notification);
    void remove(const QString &identifier);
    QList<OPXUserNotification> scheduledNotifications() const { return m_scheduled; }
    // Delivers what is due now.
    void checkDue();

private:
    void load();
    void save() const;

    QString m_path;
    QList<OPXUserNotification> m_scheduled;
    QTimer m_timer;
    DueHandler m_dueHandler;
};
