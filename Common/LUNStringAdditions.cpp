/*
 * Tests strings for a substring and paths for nesting, purely as text: ".." and links are not
 * resolved.
 */
#include "Common/LUNStringAdditions.h"

#include <QStringList>

namespace {
// "/Users/a" → ("/", "Users", "a"); empty components are dropped.
QStringList pathComponents(const QString &path)
{
    QStringList parts;
    // The root is its own component, so "/a/b" is not under the relative path "a".
    if (path.startsWith(QLatin1Char('/')))
        parts.append(QStringLiteral("/"));
    parts.append(path.split(QLatin1Char('/'), Qt::SkipEmptyParts));
    return parts;
}
} // namespace

bool lun_containsString(const QString &receiver, const QString &needle)
{
    // QString finds an empty needle in every string, hence the guard.
    return !needle.isEmpty() && receiver.contains(needle, Qt::CaseSensitive);
}

bool lun_isSubpathOfPath(const QString &receiver, const QString &path)
{
    const QStringList mine = pathComponents(receiver);
    const QStringList theirs = pathComponents(path);
    // Also keeps mine.at(i) in range below.
    if (mine.size() <= theirs.size())
        return false;
    for (qsizetype i = 0; i < theirs.size(); ++i)
        if (mine.at(i) != theirs.at(i))
            return false;
    return true;
}
