#pragma once
// The unit tables of the size and time-span rows of the preset editor, and
// the conversions between a stored amount (bytes, seconds) and what a row
// shows (a value and a unit index). Pure functions; any thread.
//
// Size units: bytes, KB, MB, GB, TB (factor 1000 to the power of the index).
// Time units: seconds, minutes, hours, days, weeks, months (30 days), years
// (365 days).

#include "Platform/Foundation/Error.h"

#include <QStringList>

namespace QVRowTemplateUnits {

enum class Table { Size, TimeSpan };

// The unit titles' string-table keys, in pop-up order.
QStringList unitKeys(Table table);
double factor(Table table, int unit);

// The value and unit a row shows for a stored amount: the largest unit whose
// factor is not above the amount; the size value is the exact quotient, the
// time value is truncated to a whole number. An amount below 1 gives 0 in the
// first unit. Answers an error (and changes nothing) when a place is missing.
tw::OptionalError getBase(Table table, double *base, int *unit, double amount);

// factor(unit) × base; 0 and *error for a unit outside the table.
double timeIntervalFromBase(Table table, double base, int unit, tw::Error *error = nullptr);

} // namespace QVRowTemplateUnits
