/*
 * Expands a format in one left-to-right pass, copying ordinary characters and swapping each
 * placeholder for the next value; inserted values are not scanned again, so a percent sign inside
 * a file name stays as it is.
 */
#include "Classes/Plugins/Shredder/OPXShredderFormat.h"

QString OPXShredderFormat(const QString &format, const QStringList &values)
{
    static const QStringList placeholders = {QStringLiteral("%@"),  QStringLiteral("%llu"), QStringLiteral("%lu"),
                                             QStringLiteral("%ld"), QStringLiteral("%d"),   QStringLiteral("%u")};
    QString result;
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size();) {
        if (format.at(i) != QLatin1Char('%')) {
            result.append(format.at(i++));
            continue;
        }
        if (format.mid(i, 2) == QLatin1String("%%")) {
            result.append(QLatin1Char('%'));
            i += 2;
            continue;
        }
        bool replaced = false;
        for (const QString &placeholder : placeholders) {
            if (format.mid(i, placeholder.size()) == placeholder) {
                result.append(values.value(next++));
                i += placeholder.size();
                replaced = true;
                break;
            }
        }
        // An unknown sequence keeps its percent sign and uses up no value: "50%x" comes out
        // unchanged.
        if (!replaced)
            result.append(format.at(i++));
    }
    return result;
}
