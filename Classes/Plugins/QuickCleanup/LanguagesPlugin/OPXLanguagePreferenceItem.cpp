/*
 * Finds a readable name for a language code and renders the item as a line of text.
 */
#include "OPXLanguagePreferenceItem.h"

#include "OPXLanguageNames.h"

QString OPXLanguagePreferenceItem::languageName() const
{
    if (const auto name = OPXLanguageNames::displayName(languageCode))
        return *name;
    // Tried when ICU has no name in the current locale, before settling for the bare code.
    if (const auto name = OPXLanguageNames::displayName(languageCode, QStringLiteral("en")))
        return *name;
    return languageCode;
}

QString OPXLanguagePreferenceItem::description() const
{
    return QStringLiteral("%1 - %2; needToRetain - %3")
        .arg(languageCode, languageName(), needToRetain ? QStringLiteral("YES") : QStringLiteral("NO"));
}
