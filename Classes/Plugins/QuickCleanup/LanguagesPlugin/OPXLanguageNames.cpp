/*
 * Maps the names of localisation folders to language codes and display names. A name is looked up
 * in a fixed table of English language names first and canonicalised by ICU otherwise, and the
 * display names and the retain rule build on that result. Display names are optional where ICU has
 * no name for a language, and the callers here turn that into a fallback text or into a "no".
 * Apart from constants built on first use nothing is kept between calls, though the current locale
 * is read afresh each time.
 */
#include "OPXLanguageNames.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace OPXLanguageNames {

namespace {

// Localisation folders of older applications are named after the language in
// English.
const QHash<QString, QString> &legacyNames()
{
    // The keys must be lower case, because the lookup lowers the name before it searches.
    static const QHash<QString, QString> names{
        {QStringLiteral("english"), QStringLiteral("en")},     {QStringLiteral("french"), QStringLiteral("fr")},
        {QStringLiteral("german"), QStringLiteral("de")},      {QStringLiteral("italian"), QStringLiteral("it")},
        {QStringLiteral("spanish"), QStringLiteral("es")},     {QStringLiteral("japanese"), QStringLiteral("ja")},
        {QStringLiteral("dutch"), QStringLiteral("nl")},       {QStringLiteral("swedish"), QStringLiteral("sv")},
        {QStringLiteral("danish"), QStringLiteral("da")},      {QStringLiteral("norwegian"), QStringLiteral("nb")},
        {QStringLiteral("finnish"), QStringLiteral("fi")},     {QStringLiteral("portuguese"), QStringLiteral("pt")},
        {QStringLiteral("korean"), QStringLiteral("ko")},      {QStringLiteral("chinese"), QStringLiteral("zh")},
        {QStringLiteral("russian"), QStringLiteral("ru")},     {QStringLiteral("polish"), QStringLiteral("pl")},
        {QStringLiteral("czech"), QStringLiteral("cs")},       {QStringLiteral("hungarian"), QStringLiteral("hu")},
        {QStringLiteral("greek"), QStringLiteral("el")},       {QStringLiteral("turkish"), QStringLiteral("tr")},
        {QStringLiteral("hebrew"), QStringLiteral("he")},      {QStringLiteral("arabic"), QStringLiteral("ar")},
        {QStringLiteral("icelandic"), QStringLiteral("is")},   {QStringLiteral("ukrainian"), QStringLiteral("uk")},
        {QStringLiteral("croatian"), QStringLiteral("hr")},    {QStringLiteral("romanian"), QStringLiteral("ro")},
        {QStringLiteral("slovak"), QStringLiteral("sk")},      {QStringLiteral("thai"), QStringLiteral("th")},
        {QStringLiteral("catalan"), QStringLiteral("ca")},     {QStringLiteral("vietnamese"), QStringLiteral("vi")},
        {QStringLiteral("indonesian"), QStringLiteral("id")},  {QStringLiteral("malay"), QStringLiteral("ms")},
    };
    return names;
}

QString fromUnicode(const icu::UnicodeString &text)
{
    // Both sides store UTF-16, so the buffer can be read as QChar. The length is passed because
    // the buffer need not end in a null character, and QString takes a copy that outlives the ICU
    // string.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

icu::Locale icuLocale(const QString &identifier)
{
    return icu::Locale(identifier.toUtf8().constData());
}

QString currentLocaleName()
{
    return QLocale().name();
}

} // namespace

QString canonicalLocaleIdentifier(const QString &name)
{
    // Blanks around the name are dropped first, so a name of blanks alone counts as empty.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return {};
    // The table goes before ICU, which canonicalises codes but does not translate English names:
    // "French" becomes "fr" here.
    const auto legacy = legacyNames().constFind(trimmed.toLower());
    if (legacy != legacyNames().constEnd())
        return legacy.value();
    const icu::Locale canonical = icu::Locale::createCanonical(trimmed.toUtf8().constData());
    if (canonical.isBogus())
        return trimmed;
    // An empty ICU name falls back to the trimmed input, so only a blank name gives an empty
    // result.
    const QString result = QString::fromUtf8(canonical.getName());
    return result.isEmpty() ? trimmed : result;
}

QString canonicalLanguageIdentifier(const QString &name)
{
    QString identifier = canonicalLocaleIdentifier(name);
    // Every separator is replaced, so "zh_Hant_TW" becomes "zh-Hant-TW".
    identifier.replace(QLatin1Char('_'), QLatin1Char('-'));
    return identifier;
}

std::optional<QString> displayName(const QString &localeIdentifier, const QString &inLocale)
{
    if (localeIdentifier.isEmpty())
        return std::nullopt;
    const icu::Locale locale = icuLocale(localeIdentifier);
    const QString language = QString::fromUtf8(locale.getLanguage());
    // An identifier without a language part, such as "_GB", has nothing to name.
    if (locale.isBogus() || language.isEmpty())
        return std::nullopt;
    const icu::Locale display = icuLocale(inLocale);
    icu::UnicodeString languageName;
    // The language alone is asked for first, purely as a test of whether ICU knows it. The full
    // name would not show this, since it can hold a region's name next to an unknown code.
    locale.getDisplayLanguage(display, languageName);
    // ICU answers the code itself for a language it has no name for.
    if (languageName.isEmpty() || fromUnicode(languageName).compare(language, Qt::CaseInsensitive) == 0)
        return std::nullopt;
    icu::UnicodeString name;
    // The name returned covers the whole identifier, region and script included: "en_GB" gives
    // "English (United Kingdom)" in English.
    locale.getDisplayName(display, name);
    return fromUnicode(name);
}

std::optional<QString> displayName(const QString &localeIdentifier)
{
    return displayName(localeIdentifier, currentLocaleName());
}

QString displayNameForCutName(const QString &first)
{
    if (first.isEmpty())
        return {};
    if (const auto name = displayName(first))
        return *name;
    // Reached by old-style names: "French" is no code ICU can name, but its canonical form "fr"
    // is.
    const QString canonical = canonicalLocaleIdentifier(first);
    if (const auto name = displayName(canonical))
        return *name;
    return canonical;
}

namespace {

// A localisation's name with any further extension removed, cut at the first
// "_" ("en_GB.lproj" → "en").
QString cutLocalizationName(const QString &localizationName)
{
    QString first = localizationName;
    // The extension goes before the "_" cut. A "-" is not a cut point, so "zh-Hant.lproj" stays
    // "zh-Hant" and keeps a name of its own, while "zh_TW.lproj" becomes "zh".
    const qsizetype dot = first.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        first.truncate(dot);
    const qsizetype underscore = first.indexOf(QLatin1Char('_'));
    if (underscore >= 0)
        first.truncate(underscore);
    return first;
}

} // namespace

QString displayNameForLocalizationName(const QString &localizationName)
{
    return displayNameForCutName(cutLocalizationName(localizationName));
}

bool isKnownLanguage(const QString &localizationName)
{
    const QString first = cutLocalizationName(localizationName);
    if (first.isEmpty())
        return false;
    // These are the same two attempts as in displayNameForCutName, so a true answer means that the
    // name shown for the folder comes from ICU and is not the bare code.
    return displayName(first).has_value() || displayName(canonicalLocaleIdentifier(first)).has_value();
}

QString retainCodeForLocalization(const QString &base)
{
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    // The region and script are dropped, so "pt-BR" and "pt_PT" both give "pt" and are kept or
    // offered together. A blank base gives an empty code.
    return canonicalLanguageIdentifier(base).split(separators).value(0);
}

bool needToRetainLocalIdentifier(const QString &base, const QStringList &retainList)
{
    if (base.compare(QLatin1String("base"), Qt::CaseInsensitive) == 0)
        return true;
    const QString code = retainCodeForLocalization(base);
    // A case-insensitive LIKE: "*" and "?" in the code are wildcards.
    QString pattern;
    // The pattern is built from the folder's code and not from the list, so a "*" in a list entry
    // is plain text. Other characters are escaped to stand for themselves.
    for (const QChar c : code) {
        if (c == QLatin1Char('*'))
            pattern += QStringLiteral(".*");
        else if (c == QLatin1Char('?'))
            pattern += QLatin1Char('.');
        else
            pattern += QRegularExpression::escape(QString(c));
    }
    // The whole entry has to match: the code "pt" matches the entries "pt" and "PT" but not
    // "pt-br", so the list must hold bare language codes.
    const QRegularExpression like(QRegularExpression::anchoredPattern(pattern),
                                  QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    for (const QString &entry : retainList) {
        if (like.match(entry).hasMatch())
            return true;
    }
    return false;
}

QStringList availableLocaleIdentifiers()
{
    int32_t count = 0;
    // The array belongs to ICU and must not be freed; the call also sets the count.
    const icu::Locale *locales = icu::Locale::getAvailableLocales(count);
    QStringList identifiers;
    identifiers.reserve(count);
    for (int32_t i = 0; i < count; ++i)
        identifiers.append(QString::fromUtf8(locales[i].getName()));
    return identifiers;
}

} // namespace OPXLanguageNames
