#pragma once
// Language names and codes for the languages cleaner and its pane, from ICU:
// canonical identifiers (old-style names such as "English" or "French" map to
// their codes), display names in the current locale (the default QLocale),
// the available locales, and the retain rule of a localisation folder.
// Pure functions; any thread.

#include <QString>
#include <QStringList>
#include <optional>

namespace OPXLanguageNames {

// "English" → "en", "pt-BR" → "pt_BR", "ZH_hant" → "zh_Hant".
QString canonicalLocaleIdentifier(const QString &name);
// The same with "-" between the parts: "pt_PT" → "pt-PT".
QString canonicalLanguageIdentifier(const QString &name);

// The current locale's display name of a locale identifier ("fr" → "French"),
// or nothing for an identifier whose language ICU does not know.
std::optional<QString> displayName(const QString &localeIdentifier);
// The same in another locale ("en" for English names).
std::optional<QString> displayName(const QString &localeIdentifier, const QString &inLocale);

// The name a localisation gets: its base ("en_GB.lproj" → "en_GB") cut at the
// first "_", named by displayName, else by the display name of its canonical
// identifier, else the canonical identifier itself. Empty for an empty name.
QString displayNameForLocalizationName(const QString &localizationName);
// The last steps of the above, for a name already cut.
QString displayNameForCutName(const QString &first);
// Whether a localisation's base names a language ICU knows ("en_GB",
// "French", "zh-Hant"; not "Letter", "Templates"): the only folders the
// languages cleaner offers.
bool isKnownLanguage(const QString &localizationName);

// The language code of a localisation base that the retain list is matched
// with: the canonical language identifier's first part ("pt_PT" → "pt",
// "English" → "en").
QString retainCodeForLocalization(const QString &base);
// Whether a localisation folder with this base is kept: "Base" in any case,
// or a code that matches an entry of the retain list case-insensitively, "*"
// and "?" in the code acting as wildcards.
bool needToRetainLocalIdentifier(const QString &base, const QStringList &retainList);

// The locale identifiers ICU offers ("en", "en_GB", "pt_BR", ...).
QStringList availableLocaleIdentifiers();

} // namespace OPXLanguageNames
