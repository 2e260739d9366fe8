#pragma once
// Names for new and copied battery profiles: the smallest free number from 2
// up after the base name. Pure functions over the list's names.

#include <QList>
#include <QString>
#include <QStringList>

namespace QVProfileNaming {

// The suffix for a sorted, non-empty list of numbers: "2" when the first is 3
// or more, else one past the first number followed by a gap of 2 or more,
// else one past the last.
QString gapSuffix(const QList<qint64> &sortedNumbers);

// `customName` is the localised "Custom Profile".
QString nameForNewProfileObject(const QStringList &names, const QString &customName);
// `copyWord` is the localised "copy"; `sourceName` the copied profile's name.
QString nameForCopy(const QStringList &names, const QString &sourceName, const QString &copyWord);

// "2", "10", "7b": a first digit 1 to 9 and leading digits worth at least 2.
bool stringIsUnsignedNumberMoreThanOne(const QString &text);

} // namespace QVProfileNaming
