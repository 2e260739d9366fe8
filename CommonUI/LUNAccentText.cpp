/*
 * Takes tagged text apart into its plain form and its emphasised parts, then finds those parts
 * again in the plain text. The marks are matched literally, with no nesting.
 */
#include "CommonUI/LUNAccentText.h"

namespace {
const QString kOpen = QStringLiteral("<b>");
const QString kClose = QStringLiteral("</b>");
} // namespace

QString LUNAccentPureString(const QString &tagged)
{
    QString plain = tagged;
    plain.remove(kOpen);
    plain.remove(kClose);
    return plain;
}

QStringList LUNAccentBoldComponents(const QString &tagged)
{
    QStringList parts;
    const QStringList pieces = tagged.split(kOpen);
    for (const QString &piece : pieces) {
        // A piece with no closing mark adds nothing, so an unclosed part is not emphasised.
        const qsizetype close = piece.indexOf(kClose);
        if (close >= 0)
            parts.append(piece.left(close));
    }
    return parts;
}

QList<LUNTextRange> LUNAccentRanges(const QString &plain, const QStringList &parts)
{
    QList<LUNTextRange> ranges;
    for (const QString &part : parts) {
        if (part.isEmpty())
            continue;
        // Each search starts from the beginning, so two equal parts yield the same range twice.
        const qsizetype at = plain.indexOf(part);
        if (at >= 0)
            ranges.append({at, part.size()});
    }
    return ranges;
}
