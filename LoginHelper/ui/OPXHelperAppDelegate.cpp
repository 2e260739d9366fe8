/*
 * Creates the helper's parts and holds them for its lifetime.
 */
#include "LoginHelper/ui/OPXHelperAppDelegate.h"

#include "LoginHelper/OPXAnalytics.h"
#include "LoginHelper/OPXPreferences.h"
#include "LoginHelper/OPXQuickCleanupUserNotificationController.h"
#include "LoginHelper/OPXUpdatesNotificationController.h"
#include "LoginHelper/ui/OPXUpdateOfferPresenter.h"
#include "LoginHelper/OPXUserNotificationCenter.h"
#include "LoginHelper/ui/OPXMenulet.h"

OPXHelperAppDelegate::OPXHelperAppDelegate(QObject *parent) : QObject(parent)
{
    // Done in the constructor, so the settings are ready before the menulet creates its monitors.
    OPXPreferences::setUp();
}

// Members are destroyed in reverse order, so the offer presenter goes before the update controller
// it points to.
OPXHelperAppDelegate::~OPXHelperAppDelegate() = default;

void OPXHelperAppDelegate::applicationDidFinishLaunching()
{
    m_menulet = std::make_unique<OPXMenulet>();
    OPXUserNotificationCenter &gateway = OPXUserNotificationCenter::sharedCenter();
    m_reminders = std::make_unique<OPXQuickCleanupUserNotificationController>(&gateway);
    m_updates = std::make_unique<OPXUpdatesNotificationController>();
    // Created before start(), so the presenter exists when the first check begins.
    m_updateOffers = std::make_unique<OPXUpdateOfferPresenter>(m_updates.get());
    m_updates->start();
    m_analytics = std::make_unique<OPXAnalytics>();
}
