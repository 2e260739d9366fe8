#pragma once
// Whole minutes as "h hours m minutes" text. Hours are the minutes divided by
// 60 truncated towards zero and minutes the remainder (a negative count keeps
// its signs); the wording picks singular forms only for one hour (60 to 119
// minutes) and for one minute past a whole hour.

#include <QString>

namespace OPXTimeRemaining {

struct Parts {
    int hours = 0;
    int minutes = 0;
    QString key; // the string-table key of the wording
};

// `suffixLeft`: the formatter's wording ("… left") instead of the transformer's.
Parts parts(qint64 totalMinutes, bool suffixLeft);
// The localised wording filled with hours, then minutes.
QString text(qint64 totalMinutes, bool suffixLeft);
// Fills each "%d" of a format, in order, with the numbers given.
QString fillIntegers(const QString &format, std::initializer_list<qint64> numbers);

} // namespace OPXTimeRemaining
