#pragma once
// Formatters that let only some characters be typed. A partial text is
// accepted when every one of its characters belongs to the formatter's set;
// the empty text always passes, and a pasted text with one character outside
// the set is refused whole. Text values show as themselves; anything else has
// no text.

#include "core/Formatters/OPXFormatter.h"

class OPXCharacterSetFormatter : public OPXFormatter {
public:
    std::optional<QString> stringForObjectValue(const QVariant &value) const override;
    bool isPartialStringValid(const QString &partial) const override;

protected:
    virtual bool accepts(char32_t codePoint) const = 0;
};

// Decimal digits (Unicode category Nd).
class OPXOnlyDigitsFormatter : public OPXCharacterSetFormatter {
protected:
    bool accepts(char32_t codePoint) const override;
};

// Letters, marks and numbers (categories L, M, N), blanks (Zs) and the tab.
class OPXOnlyDigitsAndLettersFormatter : public OPXCharacterSetFormatter {
protected:
    bool accepts(char32_t codePoint) const override;
};

// Letters and marks (categories L and M).
class QVOnlyCharactersFromatter : public OPXCharacterSetFormatter {
protected:
    bool accepts(char32_t codePoint) const override;
};
