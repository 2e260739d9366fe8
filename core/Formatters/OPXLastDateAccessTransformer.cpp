/*
 * Puts the age of a date into words by trying ever larger units until one fits. transformedValue()
 * supplies the current time, while relativePhrase() takes it as a parameter, so a phrase can be
 * worked out for any moment.
 */
#include "core/Formatters/OPXLastDateAccessTransformer.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/StringTable.h"
#include "core/Formatters/OPXTimeRemaining.h"

QString OPXLastDateAccessTransformer::relativePhrase(const QDateTime &date, const QDateTime &now)
{
    const qint64 seconds = date.secsTo(now);
    auto phrase = [](qint64 count, const char *one, const char *many) {
        const QString key = QString::fromLatin1(count == 1 ? one : many);
        return OPXTimeRemaining::fillIntegers(tw::localizedString(key), {count});
    };
    if (seconds < 60)
        return tw::localizedString(seconds < 0 ? QStringLiteral("in the future")
                                               : QStringLiteral("just now"));
    if (seconds < 3600)
        return phrase(seconds / 60, "%d minute ago", "%d minutes ago");
    if (seconds < 86400)
        return phrase(seconds / 3600, "%d hour ago", "%d hours ago");
    // Days are calendar days, not spans of 24 hours: Monday 23:00 seen from Wednesday 01:00 is 2
    // days. On a 25-hour day a full 24 hours can pass within one date, so the count is raised to
    // at least 1.
    const qint64 days = date.date().daysTo(now.date());
    if (days < 31)
        return phrase(std::max<qint64>(days, 1), "%d day ago", "%d days ago");
    // Months count as 30 days and years as 365, so 364 days read as 12 months and 365 as 1 year.
    if (days < 365)
        return phrase(days / 30, "%d month ago", "%d months ago");
    return phrase(days / 365, "%d year ago", "%d years ago");
}

QVariant OPXLastDateAccessTransformer::transformedValue(const QVariant &value) const
{
    if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid())
        return tw::localizedString(QStringLiteral("not determined"));
    return relativePhrase(value.toDateTime(), tw::Clock::now());
}
