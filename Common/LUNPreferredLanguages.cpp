/*
 * Works out the interface languages by trying the override, the stored default and the locale
 * environment in turn, returning at the first that gives a list. Only the environment's names are
 * converted to language codes; the other two are returned as they stand. The mutex guards the
 * override alone and is released before the slower lookups.
 */
#include "Common/LUNPreferredLanguages.h"

#include "Platform/Foundation/UserDefaults.h"

#include <mutex>

namespace {
std::mutex g_mutex;
std::optional<QStringList> g_override;
} // namespace

QString LUNLanguageFromLocaleName(const QString &localeName)
{
    // Drops the character set and the modifier: "de_DE.UTF-8@euro" and "de_DE@euro" both leave
    // "de_DE".
    QString name = localeName.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0).trimmed();
    if (name.isEmpty())
        return {};
    if (name == QLatin1String("C") || name == QLatin1String("POSIX"))
        return QStringLiteral("en");
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QString language = name.section(QLatin1Char('_'), 0, 0).toLower();
    const QString region = name.section(QLatin1Char('_'), 1, 1).toUpper();
    if (language == QLatin1String("zh")) {
        // The second part may be a script instead of a region, so "zh-Hant-TW" is recognised by
        // its "HANT".
        if (region == QLatin1String("TW") || region == QLatin1String("HK") || region == QLatin1String("MO")
            || region == QLatin1String("HANT"))
            return QStringLiteral("zh-Hant");
        return QStringLiteral("zh-Hans");
    }
    return language;
}

QStringList LUNPreferredLanguages()
{
    {
        std::lock_guard lock(g_mutex);
        // An override with an empty list still counts and is returned empty;
        // LUNPreferredLanguage() then falls back to "en".
        if (g_override)
            return *g_override;
    }
    const QStringList stored =
        tw::UserDefaults::standard().stringArrayForKey(QStringLiteral("AppleLanguages"));
    if (!stored.isEmpty())
        return stored;

    QStringList result;
    const auto add = [&result](const QString &localeName) {
        const QString language = LUNLanguageFromLocaleName(localeName);
        // Keeps the first place of a repeated language: LANGUAGE "de:en" with LANG "de_DE.UTF-8"
        // gives "de", "en".
        if (!language.isEmpty() && !result.contains(language))
            result.append(language);
    };
    // LANGUAGE only counts under a real locale, as gettext has it.
    const QString lcAll = qEnvironmentVariable("LC_ALL");
    const QString lcMessages = qEnvironmentVariable("LC_MESSAGES");
    const QString lang = qEnvironmentVariable("LANG");
    const QString effective = !lcAll.isEmpty() ? lcAll : !lcMessages.isEmpty() ? lcMessages : lang;
    // Without the character set, "C.UTF-8" is recognised as the plain "C" locale too.
    const QString base = effective.section(QLatin1Char('.'), 0, 0);
    if (!effective.isEmpty() && base != QLatin1String("C") && base != QLatin1String("POSIX")) {
        for (const QString &entry : qEnvironmentVariable("LANGUAGE").split(QLatin1Char(':'), Qt::SkipEmptyParts))
            add(entry);
    }
    add(effective);
    if (result.isEmpty())
        result.append(QStringLiteral("en"));
    return result;
}

QString LUNPreferredLanguage()
{
    return LUNPreferredLanguages().value(0, QStringLiteral("en"));
}

void LUNSetPreferredLanguagesOverride(const std::optional<QStringList> &languages)
{
    std::lock_guard lock(g_mutex);
    g_override = languages;
}
