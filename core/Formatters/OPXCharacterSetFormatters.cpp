/*
 * Checks typed text one code point at a time: the shared base walks the text and asks the
 * subclass's accepts() about each, so a subclass supplies nothing but its character set.
 */
#include "core/Formatters/OPXCharacterSetFormatters.h"

#include <QChar>

namespace {
bool isLetterOrMark(char32_t c)
{
    return QChar::isLetter(c) || QChar::isMark(c);
}
} // namespace

std::optional<QString> OPXCharacterSetFormatter::stringForObjectValue(const QVariant &value) const
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return std::nullopt;
}

bool OPXCharacterSetFormatter::isPartialStringValid(const QString &partial) const
{
    // UCS-4 joins surrogate pairs, so a letter beyond U+FFFF is judged whole, not as two halves.
    for (char32_t codePoint : partial.toUcs4())
        if (!accepts(codePoint))
            return false;
    return true;
}

bool OPXOnlyDigitsFormatter::accepts(char32_t c) const
{
    return QChar::category(c) == QChar::Number_DecimalDigit;
}

bool OPXOnlyDigitsAndLettersFormatter::accepts(char32_t c) const
{
    // The tab is a control character, not a space separator, so it needs its own test.
    return isLetterOrMark(c) || QChar::isNumber(c) || QChar::category(c) == QChar::Separator_Space ||
           c == U'\t';
}

bool QVOnlyCharactersFromatter::accepts(char32_t c) const
{
    return isLetterOrMark(c);
}
