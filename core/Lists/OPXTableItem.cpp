/*
 * Builds a list row from a path. The constructor goes through setPath, so the kind is looked up on
 * disk whenever the path is set, while the name is cut from the path's text on each call.
 */
#include "core/Lists/OPXTableItem.h"

#include <QFileInfo>
#include <QMimeDatabase>

OPXTableItem::OPXTableItem(const QString &path, bool checked)
{
    setPath(path);
    m_checked = checked;
}

std::shared_ptr<OPXTableItem> OPXTableItem::itemWithPath(const QString &path, bool checked)
{
    return std::make_shared<OPXTableItem>(path, checked);
}

void OPXTableItem::setPath(const QString &path)
{
    m_path = path;
    const QString kind = kindForPath(path);
    if (!kind.isEmpty())
        m_kind = kind;
}

QString OPXTableItem::name() const
{
    return lastPathComponent(m_path);
}

QString OPXTableItem::lastPathComponent(const QString &path)
{
    QString trimmed = path;
    // Stopping at one character keeps the root: "/a/b//" becomes "/a/b" and "//" becomes "/".
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    // Without a slash lastIndexOf gives -1, so the whole text is returned.
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString OPXTableItem::kindForPath(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links, so a dangling symbolic link needs the second test to count as
    // present.
    if (path.isEmpty() || (!info.exists() && !info.isSymLink()))
        return {};
    static const QMimeDatabase database;
    return database.mimeTypeForFile(info).comment();
}
