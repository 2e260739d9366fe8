#pragma once
// The login-items search: which items of the list (in list order) pass a
// search text. Names that contain the text, ignoring letter case and
// diacritics, with the text taken literally, are kept in order; the result
// takes, for each kept name, every item with exactly that name that is not
// in it yet, so items of one name stand together at the first one's place.
// Pure; any thread.

#include <QList>
#include <QString>
#include <QStringList>

namespace QVLoginItemsFilter {

// The indexes into `names` (the display names of the list's items, in list
// order) of the items to show, in the order to show them. The empty text
// keeps every item in order.
QList<qsizetype> apply(const QStringList &names, const QString &text);
// Folds letter case and diacritics away.
QString folded(const QString &text);

} // namespace QVLoginItemsFilter
