/*
 * Chooses the plural form for a count, appends its suffix to the template and looks the resulting
 * key up in the main bundle. The longer overload falls back to the caller's own texts when that
 * lookup yields no translation.
 */
#include "Common/LUNUtil.h"

#include "Common/LUNPreferredLanguages.h"
#include "Platform/Foundation/Bundle.h"

QString LUNUtil::pluralFormForValue(quint64 n, const QString &language)
{
    static const QString singular = QStringLiteral("{singular}");
    static const QString dual = QStringLiteral("{dual}");
    static const QString plural = QStringLiteral("{plural}");
    if (language == QLatin1String("ru")) {
        const quint64 mod10 = n % 10;
        const quint64 mod100 = n % 100;
        // 1 and 21 are singular, but 11 is plural.
        if (mod10 == 1 && mod100 != 11)
            return singular;
        // 2 and 22 are dual, while 12 falls in the excluded teens and is plural.
        if (mod10 >= 2 && mod10 <= 4 && !(mod100 >= 10 && mod100 <= 19))
            return dual;
        return plural;
    }
    return n == 1 ? singular : plural;
}

QString LUNUtil::pluralFormForValue(quint64 value)
{
    return pluralFormForValue(value, LUNPreferredLanguage());
}

QString LUNUtil::pluralizedString(const QString &templateString, quint64 value)
{
    const QString key = templateString + pluralFormForValue(value);
    return tw::Bundle::mainBundle().localizedString(key);
}

QString LUNUtil::pluralizedString(const QString &templateString, quint64 value, const QString &one,
                                  const QString &many)
{
    const QString format = pluralizedString(templateString, value);
    // An unanswered lookup returns the key, which begins with the template; the fallback then
    // follows the English rule whatever the language.
    if (!format.startsWith(templateString))
        return format;
    return value == 1 ? one : many;
}
