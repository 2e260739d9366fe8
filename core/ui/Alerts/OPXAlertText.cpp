/*
 * Looks up alert texts in the string table and fills in one argument.
 */
#include "core/ui/Alerts/OPXAlertText.h"

#include "Platform/Foundation/StringTable.h"

QString opxAlertText(const QString &key)
{
    return tw::localizedString(key);
}

QString opxAlertFormat(const QString &format, const QString &argument)
{
    const qsizetype at = format.indexOf(QLatin1String("%@"));
    // "Remove %@?" with "A" gives "Remove A?"; any "%1" then stays.
    if (at >= 0)
        return QString(format).replace(at, 2, argument);
    if (format.contains(QLatin1String("%1")))
        return format.arg(argument);
    return format;
}
