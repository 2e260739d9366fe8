/*
 * Compares folded forms of the names and the search text, and answers with row indexes so that
 * items of equal name stay distinct.
 */
#include "Classes/Plugins/LoginItems/QVLoginItemsFilter.h"

#include <QSet>

namespace QVLoginItemsFilter {

QString folded(const QString &text)
{
    // Decomposition turns "é" into "e" and a combining accent, which the loop then drops.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString result;
    result.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing
            && c.category() != QChar::Mark_SpacingCombining)
            result.append(c);
    }
    return result.toCaseFolded();
}

QList<qsizetype> apply(const QStringList &names, const QString &text)
{
    QList<qsizetype> rows;
    if (text.isEmpty()) {
        for (qsizetype i = 0; i < names.size(); ++i)
            rows.append(i);
        return rows;
    }
    const QString needle = folded(text);
    QSet<qsizetype> taken;
    for (const QString &name : names) {
        if (!folded(name).contains(needle))
            continue;
        // For the names A, B, A, all matching, the rows come out as 0, 2, 1; the second A finds
        // both its rows taken and adds nothing.
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (names.at(i) == name && !taken.contains(i)) {
                rows.append(i);
                taken.insert(i);
            }
        }
    }
    return rows;
}

} // namespace QVLoginItemsFilter
