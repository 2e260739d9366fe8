/*
 * Converts between a stored amount and a value with a unit index. The index is the link between
 * the functions here: factors() and unitKeys() list the units in the same order, so a unit added
 * to one must go into the other at the same place.
 */
#include "Classes/Plugins/FilesFinder/Editor/QVRowTemplateUnits.h"

#include <cmath>

namespace QVRowTemplateUnits {

namespace {

const QList<double> &factors(Table table)
{
    static const QList<double> size = {1.0, 1e3, 1e6, 1e9, 1e12};
    static const QList<double> time = {1.0, 60.0, 3600.0, 86400.0, 604800.0, 2592000.0, 31536000.0};
    return table == Table::Size ? size : time;
}

const QString kInvalidArgumentDomain = QStringLiteral("NSInvalidArgumentException");

} // namespace

QStringList unitKeys(Table table)
{
    if (table == Table::Size)
        return {QStringLiteral("bytes"), QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB"), QStringLiteral("TB")};
    return {QStringLiteral("seconds"), QStringLiteral("minutes"), QStringLiteral("hours"), QStringLiteral("days"),
            QStringLiteral("weeks"),   QStringLiteral("months"),  QStringLiteral("years")};
}

double factor(Table table, int unit)
{
    const QList<double> &list = factors(table);
    // 0 marks an unknown unit, as no factor in the tables is 0.
    return unit >= 0 && unit < list.size() ? list.at(unit) : 0.0;
}

tw::OptionalError getBase(Table table, double *base, int *unit, double amount)
{
    if (!base || !unit)
        return tw::Error(kInvalidArgumentDomain, 0, QStringLiteral("base and unit cannot be nil"));
    *base = 0;
    *unit = 0;
    const QList<double> &list = factors(table);
    // Searches from the largest unit down: 5400 seconds passes over days and stops at 3600, giving
    // trunc(1.5) = 1 hour, while 1500000 bytes gives 1.5 MB.
    for (int i = int(list.size()) - 1; i >= 0; --i) {
        if (list.at(i) <= amount) {
            const double quotient = amount / list.at(i);
            *base = table == Table::Size ? quotient : std::trunc(quotient);
            *unit = i;
            break;
        }
    }
    return std::nullopt;
}

double timeIntervalFromBase(Table table, double base, int unit, tw::Error *error)
{
    const int count = int(factors(table).size());
    // An index equal to count is already outside; error may be null, and the caller then sees only
    // the 0.
    if (unit < 0 || unit >= count) {
        if (error)
            *error = tw::Error(kInvalidArgumentDomain, 0,
                               QStringLiteral("unitIndex beyond max allowed bounds (%1)").arg(count));
        return 0;
    }
    return factors(table).at(unit) * base;
}

} // namespace QVRowTemplateUnits
