/*
 * Runs ICU regular expressions over QStrings. The three entry points hand a callback to
 * forEachMatch, which takes the compiled pattern from a cache shared by the process, makes a
 * matcher for this call and steps through the matches until the callback returns false. Text
 * crosses into ICU and back as copied UTF-16. If the pattern does not compile, no callback runs
 * and the entry point returns its initial value: a null string, an empty list or false.
 */
#include "Common/LUNRegularExpressionAdditions.h"

#include "Common/LUNLogger.h"

#include <QHash>
#include <QMutex>
#include <QSet>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

icu::UnicodeString toUnicode(const QString &text)
{
    // Both types hold UTF-16, so the units are copied unconverted and the length counts code
    // units, not characters.
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

QString fromUnicode(const icu::UnicodeString &text)
{
    // The length is passed because ICU's buffer need not end in a zero.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// Compiled patterns are immutable in ICU and may be shared between threads;
// each call makes its own matcher. The cache is small and bounded: callers
// use a handful of fixed patterns.
class PatternCache {
public:
    std::shared_ptr<const icu::RegexPattern> pattern(const QString &source)
    {
        // Held through compilation too, so threads asking for the same new pattern compile it, or
        // log its failure, just once.
        QMutexLocker lock(&m_mutex);
        if (const auto found = m_compiled.constFind(source); found != m_compiled.constEnd())
            return *found;
        if (m_invalid.contains(source))
            return nullptr;
        UParseError parseError{};
        UErrorCode status = U_ZERO_ERROR;
        std::shared_ptr<const icu::RegexPattern> compiled(
            icu::RegexPattern::compile(toUnicode(source), 0, parseError, status));
        if (U_FAILURE(status) || !compiled) {
            m_invalid.insert(source);
            LUNLogger::logger().logMessageWithLevel(
                LUNLogger::Error, QStringLiteral("Invalid regular expression %@: %@ at offset %@"),
                {source, QString::fromLatin1(u_errorName(status)), QString::number(parseError.offset)});
            return nullptr;
        }
        // The whole map is dropped at 256 entries. A call still matching with a dropped pattern
        // keeps it alive through its own shared_ptr.
        if (m_compiled.size() >= 256)
            m_compiled.clear();
        m_compiled.insert(source, compiled);
        return compiled;
    }

private:
    QMutex m_mutex;
    QHash<QString, std::shared_ptr<const icu::RegexPattern>> m_compiled;
    QSet<QString> m_invalid;
};

PatternCache &cache()
{
    static PatternCache instance;
    return instance;
}

// Calls `visit` with the matcher after each match until it returns false.
template <typename Visit>
void forEachMatch(const QString &receiver, const QString &pattern, Visit visit)
{
    const auto compiled = cache().pattern(pattern);
    if (!compiled)
        return;
    // The matcher refers to this string without copying it, so it must be declared first and
    // outlive the matcher.
    const icu::UnicodeString text = toUnicode(receiver);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(text, status));
    if (U_FAILURE(status) || !matcher)
        return;
    while (matcher->find(status) && U_SUCCESS(status)) {
        if (!visit(*matcher))
            return;
    }
}

} // namespace

QString lun_stringByMatching(const QString &receiver, const QString &pattern, int capture)
{
    QString result;
    forEachMatch(receiver, pattern, [&](icu::RegexMatcher &matcher) {
        // Group 0 is the whole match, so groupCount() itself is a valid index.
        if (capture < 0 || capture > matcher.groupCount())
            return false;
        UErrorCode status = U_ZERO_ERROR;
        // A group that took no part starts at -1: "(a)|(b)" on "b" leaves group 1 unset, and the
        // result stays null.
        if (matcher.start(capture, status) < 0 || U_FAILURE(status))
            return false;
        const icu::UnicodeString group = matcher.group(capture, status);
        if (U_SUCCESS(status))
            result = fromUnicode(group);
        // Null is reserved for no match, so a group that matched empty text must come back empty
        // but not null.
        if (result.isNull())
            result = QLatin1String("");
        return false;
    });
    return result;
}

QStringList lun_componentsMatchedByRegex(const QString &receiver, const QString &pattern)
{
    QStringList result;
    forEachMatch(receiver, pattern, [&](icu::RegexMatcher &matcher) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString group = matcher.group(status);
        if (U_FAILURE(status))
            return false;
        result.append(fromUnicode(group));
        return true;
    });
    return result;
}

bool lun_isMatchedByRegex(const QString &receiver, const QString &pattern)
{
    bool matched = false;
    forEachMatch(receiver, pattern, [&](icu::RegexMatcher &) {
        // One match settles the answer, so the search stops here.
        matched = true;
        return false;
    });
    return matched;
}
