#pragma once
// The language code the product's servers expect: the user's first preferred
// language, with "zh-Hans" sent as "zh-cn" and "zh-Hant" as "zh-tw". Any thread.

#include "LUNCommonExport.h"

#include <QString>

class LUNCOMMON_EXPORT LUNServerUtil {
public:
    static QString userLanguage();
    static QString serverLanguageFor(const QString &preferredLanguage);
};
