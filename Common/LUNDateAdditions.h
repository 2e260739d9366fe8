#pragma once
// Day arithmetic and comparisons on dates. The receiver comes first.
// Days are whole calendar days of the Gregorian calendar in the local time
// zone; comparisons compare whole seconds since 1970. Any thread.

#include "LUNCommonExport.h"

#include <QDateTime>

// Whole days from `from` to the receiver, signed (negative when the receiver
// is earlier); a part of a day does not count.
LUNCOMMON_EXPORT qint64 lun_daysFrom(const QDateTime &receiver, const QDateTime &from);
// How many whole days the receiver lies before `date`; 0 when it does not.
LUNCOMMON_EXPORT qint64 lun_daysEarlierThan(const QDateTime &receiver, const QDateTime &date);
// lun_daysEarlierThan the current time (tw::Clock).
LUNCOMMON_EXPORT qint64 lun_daysAgo(const QDateTime &receiver);
LUNCOMMON_EXPORT bool lun_isEarlierThan(const QDateTime &receiver, const QDateTime &date);
LUNCOMMON_EXPORT bool lun_isLaterThan(const QDateTime &receiver, const QDateTime &date);
LUNCOMMON_EXPORT bool lun_isEarlierThanOrEqualTo(const QDateTime &receiver, const QDateTime &date);
LUNCOMMON_EXPORT bool lun_isLaterThanOrEqualTo(const QDateTime &receiver, const QDateTime &date);
