/*
 * Stores and reads the last-run dates through one replaceable defaults object. The named accessors
 * are thin pairs over dateForKey() and setDate(), which tasks also reach directly with their
 * lastRunKey(). The shared instance holds no data itself, so switching the defaults takes effect
 * at the next call.
 */
#include "Classes/Plugins/Maintenance/OPXMaintenancePreferences.h"

#include "Platform/Foundation/UserDefaults.h"

namespace {

// Not owned; whoever sets it must keep it alive until it is replaced or reset to null.
tw::UserDefaults *g_testDefaults = nullptr;

// These strings are the stored names and must equal the tasks' lastRunKey() values, as
// "SpotlightLastRebuilded" does; otherwise the accessor and the task would use different entries.
const QString kLaunchService = QStringLiteral("LaunchServiceLastRebuilded");
const QString kSpotlight = QStringLiteral("SpotlightLastRebuilded");
const QString kDNS = QStringLiteral("DNSLastFlushed");
const QString kPeriodics = QStringLiteral("PeriodicsLastRunned");
const QString kSpeedUpMail = QStringLiteral("SpeedUpMailLastRunned");

} // namespace

OPXMaintenancePreferences &OPXMaintenancePreferences::sharedInstance()
{
    static OPXMaintenancePreferences *shared = new OPXMaintenancePreferences; // lives until the process ends
    return *shared;
}

tw::UserDefaults &OPXMaintenancePreferences::userDefaults()
{
    return g_testDefaults ? *g_testDefaults : tw::UserDefaults::standard();
}

void OPXMaintenancePreferences::setUserDefaults(tw::UserDefaults *defaults)
{
    g_testDefaults = defaults;
}

QDateTime OPXMaintenancePreferences::dateForKey(const QString &key) const
{
    return userDefaults().dateForKey(key);
}

void OPXMaintenancePreferences::setDate(const QString &key, const QDateTime &date)
{
    // An invalid date is passed on as an empty QVariant, not as a QVariant that wraps a null date.
    userDefaults().setObject(key, date.isValid() ? QVariant(date) : QVariant());
}

QDateTime OPXMaintenancePreferences::launchServiceLastRebuilded() const { return dateForKey(kLaunchService); }
void OPXMaintenancePreferences::setLaunchServiceLastRebuilded(const QDateTime &date) { setDate(kLaunchService, date); }
QDateTime OPXMaintenancePreferences::spotlightLastRebuilded() const { return dateForKey(kSpotlight); }
void OPXMaintenancePreferences::setSpotlightLastRebuilded(const QDateTime &date) { setDate(kSpotlight, date); }
QDateTime OPXMaintenancePreferences::dnsLastFlushed() const { return dateForKey(kDNS); }
void OPXMaintenancePreferences::setDnsLastFlushed(const QDateTime &date) { setDate(kDNS, date); }
QDateTime OPXMaintenancePreferences::periodicsLastRunned() const { return dateForKey(kPeriodics); }
void OPXMaintenancePreferences::setPeriodicsLastRunned(const QDateTime &date) { setDate(kPeriodics, date); }
QDateTime OPXMaintenancePreferences::speedUpMailLastRunned() const { return dateForKey(kSpeedUpMail); }
void OPXMaintenancePreferences::setSpeedUpMailLastRunned(const QDateTime &date) { setDate(kSpeedUpMail, date); }
