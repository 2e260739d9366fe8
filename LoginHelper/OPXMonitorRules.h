#pragma once
// The monitors' rules as pure functions: reading intervals, low and
// over-threshold states, level tints, processor and memory figures, the
// once-a-day notification rule and the launch arguments of the rows'
// buttons. No state, any thread.

#include "Platform/Hardware/HostStatistics.h"

#include <QDateTime>
#include <QMap>
#include <QStringList>
#include <optional>

namespace OPXMonitorRules {

// Level-bar tints.
enum Tint { TintRed = 0, TintGreen = 1, TintBlue = 2, TintOrange = 3 };

// Seconds to the disk monitor's next reading: by threshold / free, 300 s
// below 0.2 down to 60 s at 0.8 or more (also when free is 0).
int diskNextUpdateInterval(quint64 threshold, quint64 freeSize);
// Low: notifying and free below the threshold. A volume that could not be
// read (size 0) is never low.
bool diskIsLow(bool notifies, quint64 freeSize, quint64 threshold, quint64 size);
// Over: notifying and size at or above the threshold.
bool directoryIsOver(bool notifies, quint64 directorySize, quint64 threshold);
// More than a day between the last stamp and now, either way; no stamp
// counts as long ago.
bool dayHasPassed(const QDateTime &lastNotificationDate, const QDateTime &now);
bool diskShouldNotify(bool notifies, quint64 freeSize, quint64 threshold, quint64 size,
                      const QDateTime &last, const QDateTime &now);
bool directoryShouldNotify(bool notifies, quint64 directorySize, quint64 threshold,
                           const QDateTime &last, const QDateTime &now);

// Processor: tint by the whole-percent load e.
Tint processorTint(int percent);
// Memory: tint by the level 0…1.
Tint memoryTint(double level);

struct ProcessorFigure {
    int user = 0;   // c
    int system = 0; // d
    int load = 0;   // e = c + d
};
ProcessorFigure processorFigure(double userFraction, double systemFraction);
// The user and system shares of the time between two samples. CPUs are
// matched by number and only those in both samples count; a counter that went
// backwards adds 0. nullopt when no tick passed.
std::optional<std::pair<double, double>> processorShares(const QMap<int, tw::ProcessorTicks> &previous,
                                                         const QMap<int, tw::ProcessorTicks> &current);
// 1 − free / physical; 0 for no physical memory.
double memoryLevel(quint64 physical, quint64 freeSize);

QStringList diskUsageArguments();
QStringList diskCleanupArguments();
QStringList trashArguments();
QStringList downloadsArguments(const QString &downloadsPath);

} // namespace OPXMonitorRules
