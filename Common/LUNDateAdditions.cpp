/*
 * Counts whole days between two moments and orders moments by time. The day functions build on one
 * another: lun_daysAgo supplies the current time to lun_daysEarlierThan, which flips the sign of a
 * negative lun_daysFrom.
 */
#include "Common/LUNDateAdditions.h"

#include "Platform/Foundation/Clock.h"

// Takes the difference of the local dates, then moves it one day towards zero if the last day is
// incomplete. From Monday 18:00 to Wednesday 09:00 the dates differ by 2, but the result is 1. An
// invalid date gives 0.
qint64 lun_daysFrom(const QDateTime &receiver, const QDateTime &from)
{
    if (!receiver.isValid() || !from.isValid())
        return 0;
    const QDateTime to = receiver.toLocalTime();
    const QDateTime start = from.toLocalTime();
    qint64 days = start.date().daysTo(to.date());
    // A day counts only once its time of day has been reached again.
    if (days > 0 && to.time() < start.time())
        --days;
    else if (days < 0 && to.time() > start.time())
        ++days;
    return days;
}

qint64 lun_daysEarlierThan(const QDateTime &receiver, const QDateTime &date)
{
    const qint64 days = lun_daysFrom(receiver, date);
    return days < 0 ? -days : 0;
}

qint64 lun_daysAgo(const QDateTime &receiver)
{
    return lun_daysEarlierThan(receiver, tw::Clock::now());
}

// Fractions of a second are dropped, so two moments within the same second count as equal in these
// four comparisons.
bool lun_isEarlierThan(const QDateTime &r, const QDateTime &d) { return r.toSecsSinceEpoch() < d.toSecsSinceEpoch(); }
bool lun_isLaterThan(const QDateTime &r, const QDateTime &d) { return r.toSecsSinceEpoch() > d.toSecsSinceEpoch(); }
bool lun_isEarlierThanOrEqualTo(const QDateTime &r, const QDateTime &d) { return r.toSecsSinceEpoch() <= d.toSecsSinceEpoch(); }
bool lun_isLaterThanOrEqualTo(const QDateTime &r, const QDateTime &d) { return r.toSecsSinceEpoch() >= d.toSecsSinceEpoch(); }
