#pragma once
// The four values Quick Cleanup keeps in the user defaults outside its
// cleaners, as class-level accessors:
//   "QuickCleanupPluginPromptKey" (Boolean, default YES)  ask before removing
//   "AmountOfRecoveredSpace"      (bytes, default 0)      freed by the last removal
//   "LastScanDate"                (date, no default)      start of the last scan
//   "QuickCleanupLastScanResult"  (bytes, default 0)      found by the last completed scan
// The defaults are registered once, before the first access. Nothing is
// synchronised to disk here.
//
// defaults() is the defaults domain every part of Quick Cleanup reads (the
// standard one unless a test installs another with setDefaults()).
//
// Main thread (the defaults themselves are safe from any thread).

#include <QDateTime>

namespace tw {
class UserDefaults;
}

class OPXQuickCleanupPreferences {
public:
    OPXQuickCleanupPreferences() = delete;

    static bool shouldPrompt();
    static void setShouldPrompt(bool prompt);
    static quint64 spaceRecovered();
    static void setSpaceRecovered(quint64 bytes);
    static QDateTime lastScanDate();
    static void setLastScanDate(const QDateTime &date);
    static quint64 lastScanResult();
    static void setLastScanResult(quint64 bytes);

    static tw::UserDefaults &defaults();
    // Not owned; nullptr restores the standard defaults. The Quick Cleanup
    // defaults are registered in the new domain too.
    static void setDefaults(tw::UserDefaults *defaults);
};
