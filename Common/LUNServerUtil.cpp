/*
 * Maps the user's language to a server code by exact comparison, so a longer tag such as
 * "zh-Hans-CN" passes through unchanged.
 */
#include "Common/LUNServerUtil.h"

#include "Common/LUNPreferredLanguages.h"

QString LUNServerUtil::serverLanguageFor(const QString &language)
{
    if (language == QLatin1String("zh-Hans"))
        return QStringLiteral("zh-cn");
    if (language == QLatin1String("zh-Hant"))
        return QStringLiteral("zh-tw");
    return language;
}

QString LUNServerUtil::userLanguage()
{
    return serverLanguageFor(LUNPreferredLanguage());
}
