#pragma once
// Plural forms of localised templates. A template such as
// "It has been %d days since your last Quick Cleanup scan" is looked up with a
// suffix naming the form the count takes in the user's first preferred
// language: "{singular}", "{dual}" (Russian 2–4, 22–24 …) or "{plural}".
// The caller fills the count into the answer. Any thread.

#include "LUNCommonExport.h"

#include <QString>

class LUNCOMMON_EXPORT LUNUtil {
public:
    // The main bundle's translation of template + form, or that key itself.
    static QString pluralizedString(const QString &templateString, quint64 value);
    // The same, or the English `one` or `many` where the table has no entry.
    static QString pluralizedString(const QString &templateString, quint64 value, const QString &one,
                                    const QString &many);
    static QString pluralFormForValue(quint64 value);
    // The rule itself: "ru" (exactly) has three forms, every other language two.
    static QString pluralFormForValue(quint64 value, const QString &language);
};
