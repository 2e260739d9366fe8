#pragma once
// The status-menu helper's start-up, in order: the monitors' default
// settings; the menulet (monitors, rows, content, status item); the
// notification gateway; the Quick Cleanup reminders; the update checks; the
// analytics set-up.
// The helper never quits on its own. Main thread.

#include <QObject>
#include <memory>

class OPXAnalytics;
class OPXMenulet;
class OPXQuickCleanupUserNotificationController;
class OPXUpdateOfferPresenter;
class OPXUpdatesNotificationController;

class OPXHelperAppDelegate : public QObject {
    Q_OBJECT
public:
    explicit OPXHelperAppDelegate(QObject *parent = nullptr);
    ~OPXHelperAppDelegate() override;
    void applicationDidFinishLaunching();
    OPXMenulet *menulet() const { return m_menulet.get(); }

private:
    std::unique_ptr<OPXMenulet> m_menulet;
    std::unique_ptr<OPXQuickCleanupUserNotificationController> m_reminders;
    std::unique_ptr<OPXUpdatesNotificationController> m_updates;
    std::unique_ptr<OPXUpdateOfferPresenter> m_updateOffers;
    std::unique_ptr<OPXAnalytics> m_analytics;
};
