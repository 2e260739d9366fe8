/*
 * Fills the shredder's tables from lists of paths and filters their rows by state. The shorter
 * adders pass through the four-argument addItemsWithPaths, which builds the whole batch before
 * handing it to the base class in a single addItems call. The state filters go through
 * shredderItems, which drops rows of another type, so the counts built on them leave those out
 * too. Each filter call walks the content anew and returns a new list.
 */
#include "Classes/Plugins/Shredder/OPXShredderArrayController.h"

OPXShredderArrayController::OPXShredderArrayController(QObject *parent) : OPXArrayController(parent) {}

void OPXShredderArrayController::addItemsWithPaths(const QStringList &paths, bool checked, quint64 state,
                                                   quint64 reason)
{
    QList<Item> items;
    items.reserve(paths.size());
    // What each path shows now is what the list shows.
    const qint64 listedAt = paths.isEmpty() ? 0 : tw::scanStartNow();
    for (const QString &path : paths) {
        auto item = OPXShredderTableItem::itemWithPath(path, checked, state, reason);
        // The whole batch shares one listedAt value, taken before the first path is observed
        // rather than once per row.
        item->setListedEntry(tw::ListedEntry::observe(path, listedAt));
        items.append(std::move(item));
    }
    addItems(items);
}

void OPXShredderArrayController::addItemsWithPaths(const QStringList &paths)
{
    addItemsWithPaths(paths, false, OPXShredderTableItem::StateNone, OPXShredderTableItem::ReasonNone);
}

void OPXShredderArrayController::addItemsWithPaths(const QStringList &paths, bool checked)
{
    addItemsWithPaths(paths, checked, OPXShredderTableItem::StateNone, OPXShredderTableItem::ReasonNone);
}

void OPXShredderArrayController::addItemsWithPathsReason(const QStringList &paths, quint64 reason)
{
    addItemsWithPaths(paths, false, OPXShredderTableItem::StateNone, reason);
}

void OPXShredderArrayController::checkAll()
{
    for (const Item &item : content()) {
        const ShredderItem row = shredderItem(item);
        if (row && row->allowsCheck())
            row->setChecked(true);
    }
    // One signal covers the whole pass, and it is sent even when no row could be checked.
    emit contentChanged();
}

OPXShredderArrayController::ShredderItem OPXShredderArrayController::shredderItem(const Item &item)
{
    // Yields null for a null item or a row of another type, so callers have to test the result.
    return std::dynamic_pointer_cast<OPXShredderTableItem>(item);
}

QList<OPXShredderArrayController::ShredderItem> OPXShredderArrayController::shredderItems() const
{
    QList<ShredderItem> result;
    for (const Item &item : content()) {
        if (ShredderItem row = shredderItem(item))
            result.append(row);
    }
    return result;
}

QList<OPXShredderArrayController::ShredderItem> OPXShredderArrayController::itemsWithState(quint64 state) const
{
    QList<ShredderItem> result;
    for (const ShredderItem &row : shredderItems()) {
        if (row->state() == state)
            result.append(row);
    }
    return result;
}

QList<OPXShredderArrayController::ShredderItem> OPXShredderArrayController::itemsWithStateNot(quint64 state) const
{
    QList<ShredderItem> result;
    for (const ShredderItem &row : shredderItems()) {
        if (row->state() != state)
            result.append(row);
    }
    return result;
}
