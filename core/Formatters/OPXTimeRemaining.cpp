/*
 * Splits a minute count, chooses a wording by its numbers, translates that wording and fills in
 * the numbers last. The order matters, because the string table is searched by the unfilled text.
 */
#include "core/Formatters/OPXTimeRemaining.h"

#include "Platform/Foundation/StringTable.h"

namespace OPXTimeRemaining {

Parts parts(qint64 n, bool suffixLeft)
{
    const qint64 h = n / 60;
    const qint64 m = n % 60;
    const bool oneHour = n >= 60 && n <= 119;
    QString key;
    // 61 takes the first wording, 121 the second and 62 the third.
    if (oneHour && m == 1)
        key = QStringLiteral("%d hour %d minute");
    else if (n >= 120 && m == 1)
        key = QStringLiteral("%d hours %d minute");
    else if (oneHour && m >= 2)
        key = QStringLiteral("%d hour %d minutes");
    else
        key = QStringLiteral("%d hours %d minutes");
    // The suffix becomes part of the key, so the longer wording needs its own string-table entry.
    if (suffixLeft)
        key += QStringLiteral(" left");
    return {int(h), int(m), key};
}

QString fillIntegers(const QString &format, std::initializer_list<qint64> numbers)
{
    QString out;
    auto next = numbers.begin();
    for (qsizetype i = 0; i < format.size(); ++i) {
        // A "%d" left without a number is copied as it stands, and so is a lone "%" at the end.
        if (format[i] == QLatin1Char('%') && i + 1 < format.size() && format[i + 1] == QLatin1Char('d') &&
            next != numbers.end()) {
            out += QString::number(*next++);
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

QString text(qint64 totalMinutes, bool suffixLeft)
{
    const Parts p = parts(totalMinutes, suffixLeft);
    return fillIntegers(tw::localizedString(p.key), {p.hours, p.minutes});
}

} // namespace OPXTimeRemaining
