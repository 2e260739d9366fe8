/*
 * Keeps a set of paths and, beside it, two tables keyed by path: the entry listed for each and its
 * size. One mutex, separate from the base class's, guards all three, and the getters hand out
 * copies, so a caller can loop over the paths while another thread adds more. A scan fills the
 * tables; a removal reads them for each path and shrinks the set as its answers come in.
 */
#include "OPXLeftoverItem.h"

#include "Platform/Foundation/KeyedUnarchiver.h"

namespace {
[[maybe_unused]] const bool kRegistered = (OPXLeftoverItem::registerArchiveClasses(), true);
}

OPXLeftoverItem::OPXLeftoverItem() = default;

OPXLeftoverItem::OPXLeftoverItem(PlainInit tag) : OPXQuickCleanupItem(tag) {}

OPXLeftoverItem::~OPXLeftoverItem() = default;

QSet<QString> OPXLeftoverItem::items() const
{
    QMutexLocker lock(&m_itemsMutex);
    return m_items;
}

void OPXLeftoverItem::recordListedEntries(qint64 scanStarted)
{
    QHash<QString, tw::ListedEntry> known;
    {
        // The lock is held only to copy the table: observing reads the file system, and items()
        // below takes this same non-recursive mutex, so calling it under the lock would deadlock.
        QMutexLocker lock(&m_itemsMutex);
        known = m_listed;
    }
    QHash<QString, tw::ListedEntry> listed;
    for (const QString &path : items()) {
        if (const auto found = known.constFind(path); found != known.cend())
            listed.insert(path, *found);
        else if (const auto entry = tw::ListedEntry::observe(path, scanStarted))
            listed.insert(path, *entry);
    }
    QMutexLocker lock(&m_itemsMutex);
    // Replaces the whole table, which also drops the entries of paths no longer in the set.
    m_listed = listed;
}

void OPXLeftoverItem::setListedEntry(const QString &path, const tw::ListedEntry &listed)
{
    QMutexLocker lock(&m_itemsMutex);
    m_listed.insert(path, listed);
}

std::optional<tw::ListedEntry> OPXLeftoverItem::listedEntryFor(const QString &path) const
{
    QMutexLocker lock(&m_itemsMutex);
    const auto found = m_listed.constFind(path);
    if (found == m_listed.cend())
        return std::nullopt;
    return *found;
}

quint64 OPXLeftoverItem::pathSize(const QString &path) const
{
    QMutexLocker lock(&m_itemsMutex);
    return m_sizes.value(path);
}

void OPXLeftoverItem::setPathSize(const QString &path, quint64 size)
{
    QMutexLocker lock(&m_itemsMutex);
    m_sizes.insert(path, size);
}

void OPXLeftoverItem::setItems(const QSet<QString> &paths)
{
    QMutexLocker lock(&m_itemsMutex);
    // Only the set changes; sizes and listed entries of paths taken out stay in their tables.
    m_items = paths;
}

void OPXLeftoverItem::addItem(const QString &path)
{
    QMutexLocker lock(&m_itemsMutex);
    m_items.insert(path);
}

QString OPXLeftoverItem::className() const
{
    return QStringLiteral("OPXLeftoverItem");
}

QStringList OPXLeftoverItem::classHierarchy() const
{
    return {QStringLiteral("OPXLeftoverItem"), QStringLiteral("OPXQuickCleanupItem"), QStringLiteral("NSObject")};
}

void OPXLeftoverItem::registerArchiveClasses()
{
    tw::KeyedUnarchiver::registerClass(QStringLiteral("OPXLeftoverItem"), [](tw::KeyedUnarchiver &unarchiver) {
        // The constructor is private, which rules out std::make_shared. The inherited decodeFrom()
        // reads the base keys only, so a decoded item has an empty path set.
        auto decoded = std::shared_ptr<OPXLeftoverItem>(new OPXLeftoverItem(PlainInit{}));
        decoded->decodeFrom(unarchiver);
        return tw::ArchivablePtr(decoded);
    });
}
