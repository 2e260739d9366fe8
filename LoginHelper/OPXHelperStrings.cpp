/*
 * Looks texts up in the main bundle, plain by key or with a plural form chosen by the count and
 * the first UI language. The plural lookup falls back on the plain one.
 */
#include "LoginHelper/OPXHelperStrings.h"

#include "Platform/Foundation/Bundle.h"

#include <QLocale>

QString OPXHelperLocalizedString(const QString &key)
{
    return tw::Bundle::mainBundle().localizedString(key);
}

QString OPXHelperPluralizedString(const QString &templateKey, quint64 count)
{
    const QStringList languages = QLocale().uiLanguages();
    const bool russian = !languages.isEmpty() && languages.first().startsWith(QLatin1String("ru"));
    QString form;
    if (russian) {
        const quint64 m10 = count % 10, m100 = count % 100;
        // The last digit decides except in the teens: 21 takes {singular}, 22 {dual}, and 11, 12
        // and 25 {plural}.
        if (m10 == 1 && m100 != 11)
            form = QStringLiteral("{singular}");
        else if (m10 >= 2 && m10 <= 4 && !(m100 >= 10 && m100 <= 19))
            form = QStringLiteral("{dual}");
        else
            form = QStringLiteral("{plural}");
    } else {
        form = count == 1 ? QStringLiteral("{singular}") : QStringLiteral("{plural}");
    }
    const QString key = templateKey + form;
    const QString text = tw::Bundle::mainBundle().localizedString(key);
    // A lookup that returns the key itself means the table has no such form.
    return text == key ? OPXHelperLocalizedString(templateKey) : text;
}

