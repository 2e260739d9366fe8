/*
 * Decides, from plain values and without state, when monitors read again, which state and tint a
 * row gets, when a notification is due and what the buttons pass to the main application. The
 * notification rules add the day limit to a threshold test, and the processor shares feed the
 * whole-percent figure.
 */
#include "LoginHelper/OPXMonitorRules.h"

#include "core/OPXConstants.h"

#include <cmath>

namespace OPXMonitorRules {

int diskNextUpdateInterval(quint64 threshold, quint64 freeSize)
{
    // Keeps the division below from a zero divisor.
    if (freeSize == 0)
        return 60;
    // A threshold of 10 GB with 40 GB free gives 0.25 and so 240 s; with 12 GB free it gives 0.83
    // and 60 s.
    const double r = double(threshold) / double(freeSize);
    if (r < 0.2)
        return 300;
    if (r < 0.4)
        return 240;
    if (r < 0.6)
        return 180;
    if (r < 0.8)
        return 120;
    return 60;
}

bool diskIsLow(bool notifies, quint64 freeSize, quint64 threshold, quint64 size)
{
    return notifies && size > 0 && freeSize < threshold;
}

bool directoryIsOver(bool notifies, quint64 directorySize, quint64 threshold)
{
    return notifies && directorySize >= threshold;
}

bool dayHasPassed(const QDateTime &lastNotificationDate, const QDateTime &now)
{
    if (!lastNotificationDate.isValid())
        return true;
    // The absolute value lets a stamp more than a day in the future count as passed, so a clock
    // that was set back does not silence notifications until it catches up. Exactly 86400 s is not
    // yet enough.
    return std::llabs(lastNotificationDate.secsTo(now)) > 86400;
}

bool diskShouldNotify(bool notifies, quint64 freeSize, quint64 threshold, quint64 size, const QDateTime &last,
                      const QDateTime &now)
{
    return notifies && size > 0 && freeSize <= threshold && dayHasPassed(last, now);
}

bool directoryShouldNotify(bool notifies, quint64 directorySize, quint64 threshold, const QDateTime &last,
                           const QDateTime &now)
{
    return notifies && directorySize >= threshold && dayHasPassed(last, now);
}

Tint processorTint(int percent)
{
    // A bound belongs to the higher tint: 75 is orange and 90 is red.
    return percent < 75 ? TintBlue : percent < 90 ? TintOrange : TintRed;
}

Tint memoryTint(double level)
{
    return level < 0.75 ? TintBlue : level < 0.9 ? TintOrange : TintRed;
}

ProcessorFigure processorFigure(double userFraction, double systemFraction)
{
    ProcessorFigure figure;
    figure.user = int(std::lround(userFraction * 100));
    figure.system = int(std::lround(systemFraction * 100));
    // Summing the rounded parts keeps the three numbers consistent: 0.126 and 0.126 give 13, 13
    // and 26, where rounding the sum would give 25.
    figure.load = figure.user + figure.system;
    return figure;
}

std::optional<std::pair<double, double>> processorShares(const QMap<int, tw::ProcessorTicks> &previous,
                                                         const QMap<int, tw::ProcessorTicks> &current)
{
    // The counters are unsigned, so a plain subtraction would wrap to a huge value when one goes
    // backwards.
    auto delta = [](quint64 now, quint64 before) { return now >= before ? now - before : 0; };
    quint64 u = 0, s = 0, i = 0, n = 0;
    for (auto it = current.begin(); it != current.end(); ++it) {
        const auto old = previous.find(it.key());
        // Without an earlier sample the CPU's whole count would pass for time spent in this
        // interval.
        if (old == previous.end())
            continue;
        u += delta(it->user, old->user);
        s += delta(it->system, old->system);
        i += delta(it->idle, old->idle);
        n += delta(it->nice, old->nice);
    }
    // Nice time enlarges the total but is in neither share: deltas of 30 user, 10 system, 50 idle
    // and 10 nice give 0.3 and 0.1.
    const quint64 total = u + s + i + n;
    if (total == 0)
        return std::nullopt;
    return std::pair{double(u) / double(total), double(s) / double(total)};
}

double memoryLevel(quint64 physical, quint64 freeSize)
{
    if (physical == 0)
        return 0;
    // With 16 GB physical and 4 GB free the level is 0.75, which memoryTint already shows in
    // orange.
    return 1.0 - double(freeSize) / double(physical);
}

QStringList diskUsageArguments()
{
    return {QStringLiteral("-plugin"), kOPXDiskUsagePluginIdentifier};
}

QStringList diskCleanupArguments()
{
    return {QStringLiteral("-plugin"),
            kOPXQuickCleanupPluginIdentifier,
            kOPXBrokenPreferencesCleanerIdentifier,
            kOPXLeftoverItemsCleanerIdentifier,
            kOPXLeftoverLoginItemsCleanerIdentifier,
            kOPXBinariesCleanerIdentifier,
            kOPXLanguagesCleanerIdentifier,
            kOPXCachesCleanerIdentifier,
            kOPXLogsCleanerIdentifier,
            kOPXJunkFilesCleanerIdentifier};
}

QStringList trashArguments()
{
    // The same plugin as in diskCleanupArguments, but with the junk files cleaner alone.
    return {QStringLiteral("-plugin"), kOPXQuickCleanupPluginIdentifier, kOPXJunkFilesCleanerIdentifier};
}

QStringList downloadsArguments(const QString &downloadsPath)
{
    return {QStringLiteral("-plugin"), kOPXDiskUsagePluginIdentifier, downloadsPath};
}

} // namespace OPXMonitorRules
