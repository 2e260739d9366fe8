#pragma once
// Remembers how many Quick Cleanup items the main application last left
// marked ("com.orlanex.quickCleanup", "EnabledItemCountKey"; missing,
// negative or not a number: 0) and, each time the main application
// terminates, schedules the reminder series through the gateway: with
// marked items seven issue reminders (+1 h, then +25 h … +145 h) and the
// weekly maintenance reminder at +1126800 s; without, the maintenance
// reminder at +604800 s; it repeats every 7 days. The count is reset after
// each series. A click on an issue reminder opens Quick Cleanup.
// "com.orlanex.willUninstall" removes every scheduled reminder and ends the
// scheduling for the rest of the process. Main thread.

#include <QObject>
#include <QPointer>

class OPXUserNotificationCenter;

class OPXQuickCleanupUserNotificationController : public QObject {
    Q_OBJECT
public:
    explicit OPXQuickCleanupUserNotificationController(OPXUserNotificationCenter *center, QObject *parent = nullptr);
    ~OPXQuickCleanupUserNotificationController() override;

    quint64 itemCount() const { return m_itemCount; }
    void setItemCount(quint64 count) { m_itemCount = count; }
    OPXUserNotificationCenter *userNotificationCenter() const { return m_center; }

    void mainApplicationDidTerminate();
    // "com.orlanex.willUninstall": drops every scheduled reminder and ends
    // the scheduling for the rest of the process.
    void willUninstall();
    // The posted count, read as the main application sends it.
    static quint64 itemCountFromUserInfo(const QVariantMap &userInfo);

private:
    QPointer<OPXUserNotificationCenter> m_center;
    quint64 m_itemCount = 0;
};
