/*
 * Checks a partial text by trimming it, stepping over one sign and requiring digits from there to
 * the end.
 */
#include "Classes/Plugins/FilesFinder/Editor/QVOnlyIntegerValueFormatter.h"

std::optional<QString> QVOnlyIntegerValueFormatter::stringForObjectValue(const QVariant &value) const
{
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

bool QVOnlyIntegerValueFormatter::isPartialStringValid(const QString &partial) const
{
    if (partial.isEmpty())
        return true;
    const QString text = partial.trimmed();
    qsizetype i = 0;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        ++i;
    // Blanks alone or a lone sign leave no digits and are refused; "-5" goes on to the digit
    // check.
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return false;
    }
    return true;
}
