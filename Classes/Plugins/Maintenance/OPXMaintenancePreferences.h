#pragma once
// The last-run dates of the maintenance tasks, one key each in the
// application's user defaults (no registered default: a task that never ran
// successfully has no date, read as a null QDateTime):
//   "LaunchServiceLastRebuilded", "SpotlightLastRebuilded", "DNSLastFlushed",
//   "PeriodicsLastRunned", "SpeedUpMailLastRunned".
// The same defaults hold the tasks' selection states (OPXTaskUIObject).
// Main thread.

#include <QDateTime>

namespace tw {
class UserDefaults;
}

class OPXMaintenancePreferences {
public:
    static OPXMaintenancePreferences &sharedInstance();
    // The defaults every maintenance class reads and writes.
    static tw::UserDefaults &userDefaults();
    // Tests: the maintenance classes use `defaults` (nullptr: the standard ones).
    static void setUserDefaults(tw::UserDefaults *defaults);

    QDateTime launchServiceLastRebuilded() const;
    void setLaunchServiceLastRebuilded(const QDateTime &date);
    QDateTime spotlightLastRebuilded() const;
    void setSpotlightLastRebuilded(const QDateTime &date);
    QDateTime dnsLastFlushed() const;
    void setDnsLastFlushed(const QDateTime &date);
    QDateTime periodicsLastRunned() const;
    void setPeriodicsLastRunned(const QDateTime &date);
    QDateTime speedUpMailLastRunned() const;
    void setSpeedUpMailLastRunned(const QDateTime &date);

    QDateTime dateForKey(const QString &key) const;
    void setDate(const QString &key, const QDateTime &date);
};
