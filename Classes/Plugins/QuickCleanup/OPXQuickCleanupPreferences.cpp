/*
 * Reads and writes the Quick Cleanup values through one defaults domain, chosen anew on each
 * access. Fallback values are registered before a domain is handed out: on first use for the
 * standard one, inside setDefaults() for an installed one. Byte counts are filtered on reading, so
 * an unusable stored value comes out as 0.
 */
#include "OPXQuickCleanupPreferences.h"

#include "Platform/Foundation/UserDefaults.h"

#include <QVariantMap>
#include <atomic>

namespace {

const QString kPromptKey = QStringLiteral("QuickCleanupPluginPromptKey");
const QString kRecoveredSpaceKey = QStringLiteral("AmountOfRecoveredSpace");
const QString kLastScanDateKey = QStringLiteral("LastScanDate");
const QString kLastScanResultKey = QStringLiteral("QuickCleanupLastScanResult");

std::atomic<tw::UserDefaults *> g_defaults{nullptr};

void registerDefaultsIn(tw::UserDefaults &defaults)
{
    defaults.registerDefaults({
        {kPromptKey, true},
        {kRecoveredSpaceKey, QVariant::fromValue<quint64>(0)},
        {kLastScanResultKey, QVariant::fromValue<quint64>(0)},
    });
}

tw::UserDefaults &registeredDefaults()
{
    if (tw::UserDefaults *installed = g_defaults.load())
        return *installed;
    // The static initialiser runs once, even with several threads calling; the comma expression
    // merely gives it a value to store.
    static const bool registered = (registerDefaultsIn(tw::UserDefaults::standard()), true);
    Q_UNUSED(registered);
    return tw::UserDefaults::standard();
}

quint64 unsignedValue(const QVariant &value)
{
    bool ok = false;
    const double asDouble = value.toDouble(&ok);
    // Missing, non-numeric and negative values become 0. Without the check a stored integer of -5
    // would wrap to 18446744073709551611.
    if (!ok || asDouble <= 0)
        return 0;
    return value.toULongLong();
}

} // namespace

tw::UserDefaults &OPXQuickCleanupPreferences::defaults()
{
    return registeredDefaults();
}

void OPXQuickCleanupPreferences::setDefaults(tw::UserDefaults *defaults)
{
    // Registration comes before the pointer is published, so another thread cannot pick up a
    // domain that lacks the fallback values.
    if (defaults)
        registerDefaultsIn(*defaults);
    g_defaults.store(defaults);
}

bool OPXQuickCleanupPreferences::shouldPrompt()
{
    return defaults().boolForKey(kPromptKey);
}

void OPXQuickCleanupPreferences::setShouldPrompt(bool prompt)
{
    defaults().setBool(kPromptKey, prompt);
}

quint64 OPXQuickCleanupPreferences::spaceRecovered()
{
    return unsignedValue(defaults().objectForKey(kRecoveredSpaceKey));
}

void OPXQuickCleanupPreferences::setSpaceRecovered(quint64 bytes)
{
    defaults().setObject(kRecoveredSpaceKey, QVariant::fromValue(bytes));
}

QDateTime OPXQuickCleanupPreferences::lastScanDate()
{
    return defaults().dateForKey(kLastScanDateKey);
}

void OPXQuickCleanupPreferences::setLastScanDate(const QDateTime &date)
{
    defaults().setObject(kLastScanDateKey, date.isValid() ? QVariant(date) : QVariant());
}

quint64 OPXQuickCleanupPreferences::lastScanResult()
{
    return unsignedValue(defaults().objectForKey(kLastScanResultKey));
}

void OPXQuickCleanupPreferences::setLastScanResult(quint64 bytes)
{
    defaults().setObject(kLastScanResultKey, QVariant::fromValue(bytes));
}
