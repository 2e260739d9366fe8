#pragma once
// The user's preferred interface languages, most preferred first, in the
// platform's language-code form ("en", "ru", "de", "zh-Hans", "zh-Hant").
//
// Source, first that gives a list: an override set in this process; the
// "AppleLanguages" user default (so "-AppleLanguages '(ru)'" on the command
// line works); the POSIX locale variables LANGUAGE (a colon-separated list),
// LC_ALL, LC_MESSAGES and LANG; finally "en". Any thread.

#include "LUNCommonExport.h"

#include <QStringList>
#include <optional>

LUNCOMMON_EXPORT QStringList LUNPreferredLanguages();
LUNCOMMON_EXPORT QString LUNPreferredLanguage();
// Replaces the list for the whole process; nullopt restores the normal lookup.
LUNCOMMON_EXPORT void LUNSetPreferredLanguagesOverride(const std::optional<QStringList> &languages);
// "ru_RU.UTF-8" → "ru", "zh_CN" → "zh-Hans", "zh_TW"/"zh_HK" → "zh-Hant",
// "C"/"POSIX" → "en"; empty for an empty name.
LUNCOMMON_EXPORT QString LUNLanguageFromLocaleName(const QString &localeName);
