/*
 * Builds a name by testing the plain base name first and, if it is taken, collecting the numbers
 * already used after it and choosing the next suffix. The numbers are sorted before gapSuffix()
 * looks for a gap. Comparisons are case-sensitive, and the caller's list is not changed.
 */
#include "Classes/Plugins/Battery/QVProfileNaming.h"

#include <algorithm>

namespace QVProfileNaming {
namespace {

// The integer value of the leading digits; 0 when there are none.
qint64 leadingNumber(const QString &text)
{
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        // The cap of 2^50 keeps value * 10 + 9 within 64 bits, however many digits a name has.
        value = std::min<qint64>(value * 10 + (c.unicode() - '0'), qint64(1) << 50);
    }
    return value;
}

// Rests of names after removing every "<base> ", with no space left in them.
QList<qint64> numbersAfter(const QStringList &names, const QString &base, bool prefixOnly, bool strict)
{
    QList<qint64> numbers;
    const QString withSpace = base + QLatin1Char(' ');
    for (const QString &name : names) {
        if (prefixOnly ? !name.startsWith(base) : !name.contains(base))
            continue;
        // With the base "Custom Profile", "Custom Profile 3" leaves "3". The bare "Custom Profile"
        // has no space after it to remove, so it stays whole and is dropped below for its inner
        // space, as is "3 old".
        const QString rest = QString(name).remove(withSpace);
        if (rest.contains(QLatin1Char(' ')))
            continue;
        // The strict test also refuses a leading zero: "02" counts as 2 only when strict is false.
        if (strict ? stringIsUnsignedNumberMoreThanOne(rest) : leadingNumber(rest) >= 2)
            numbers.append(leadingNumber(rest));
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

} // namespace

bool stringIsUnsignedNumberMoreThanOne(const QString &text)
{
    if (text.isEmpty() || text.at(0) < QLatin1Char('1') || text.at(0) > QLatin1Char('9'))
        return false;
    return leadingNumber(text) >= 2;
}

// Examples: 3, 4 gives 2; 2, 3, 5 gives 4; 2, 3, 4 gives 5. Duplicates differ by 0 and so never
// look like a gap.
QString gapSuffix(const QList<qint64> &sortedNumbers)
{
    if (sortedNumbers.isEmpty() || sortedNumbers.first() >= 3)
        return QStringLiteral("2");
    for (qsizetype i = 0; i + 1 < sortedNumbers.size(); ++i) {
        if (sortedNumbers.at(i + 1) - sortedNumbers.at(i) >= 2)
            return QString::number(sortedNumbers.at(i) + 1);
    }
    return QString::number(sortedNumbers.last() + 1);
}

QString nameForNewProfileObject(const QStringList &names, const QString &customName)
{
    // The bare name is reused as soon as it is free, even when numbered ones exist.
    if (!names.contains(customName))
        return customName;
    const QList<qint64> numbers = numbersAfter(names, customName, true, true);
    if (numbers.isEmpty())
        return customName + QStringLiteral(" 2");
    return customName + QLatin1Char(' ') + gapSuffix(numbers);
}

QString nameForCopy(const QStringList &names, const QString &sourceName, const QString &copyWord)
{
    const QStringList words = sourceName.split(QLatin1Char(' '));
    // A source already ending in the copy word is its own base, so "Home copy" leads to "Home copy
    // 2" and not "Home copy copy". "Home copy 2" ends in "2", so its base is "Home copy 2 copy".
    // split() returns at least one element, so last() is valid.
    const QString base = words.last() == copyWord ? sourceName : sourceName + QLatin1Char(' ') + copyWord;
    if (!names.contains(base))
        return base;
    const QList<qint64> numbers = numbersAfter(names, base, false, false);
    if (numbers.isEmpty())
        return base + QStringLiteral(" 2");
    return base + QLatin1Char(' ') + gapSuffix(numbers);
}

} // namespace QVProfileNaming
