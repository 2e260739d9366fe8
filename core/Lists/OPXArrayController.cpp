/*
 * Keeps a list of shared rows and derives the arranged view from it on demand, filtering first and
 * then sorting. The selection holds rows, not positions, so it survives a new sort order. Adding
 * rows starts size measurements on the global thread pool; their results return through the main
 * queue and are reported to the delegate, not by contentChanged(). Nothing here locks, so the
 * lists must be used on the main thread alone.
 */
#include "core/Lists/OPXArrayController.h"

#include "Platform/Foundation/Dispatch.h"
#include "core/Extensions/LUNURLResource.h"
#include "core/Lists/OPXTableItem.h"

#include <QPointer>
#include <QThreadPool>
#include <algorithm>

// The size function runs on pool threads, so whatever takes its place must be callable there.
OPXArrayController::OPXArrayController(QObject *parent)
    : QObject(parent), m_sizeFunction([](const QString &path) { return lun_folderSize(path); })
{
}

void OPXArrayController::addItems(const QList<Item> &items)
{
    m_content.append(items);
    if (!items.isEmpty())
        emit contentChanged();
    // Goes over the whole content, so earlier rows still at size 0 are measured again, even when
    // the added list is empty.
    calculateSize();
}

void OPXArrayController::addItemsWithPaths(const QStringList &paths)
{
    QList<Item> items;
    items.reserve(paths.size());
    for (const QString &path : paths)
        items.append(OPXTableItem::itemWithPath(path, false));
    addItems(items);
}

QList<OPXArrayController::Item> OPXArrayController::arrangedObjects() const
{
    QList<Item> arranged;
    for (const Item &item : m_content)
        if (!m_filter || m_filter(*item))
            arranged.append(item);
    // The stable sort leaves rows that compare equal in the order they were added. The comparator
    // has to be a strict ordering: a "less or equal" test would break the sort.
    if (m_lessThan)
        std::stable_sort(arranged.begin(), arranged.end(),
                         [this](const Item &a, const Item &b) { return m_lessThan(*a, *b); });
    return arranged;
}

void OPXArrayController::setFilterPredicate(std::function<bool(const OPXListItem &)> predicate)
{
    m_filter = std::move(predicate);
    // Rows that are no longer arranged leave the selection.
    const QList<Item> arranged = arrangedObjects();
    // Rows are compared as shared pointers, so two rows with the same path remain different rows.
    m_selection.removeIf([&](const Item &item) { return !arranged.contains(item); });
    emit contentChanged();
}

void OPXArrayController::setSortComparator(
    std::function<bool(const OPXListItem &, const OPXListItem &)> lessThan)
{
    m_lessThan = std::move(lessThan);
    emit contentChanged();
}

void OPXArrayController::setSelectedObjects(const QList<Item> &items)
{
    const QList<Item> arranged = arrangedObjects();
    m_selection.clear();
    // Rows that are filtered out, unknown or repeated are dropped, which keeps the selection a
    // duplicate-free part of the arranged rows.
    for (const Item &item : items)
        if (arranged.contains(item) && !m_selection.contains(item))
            m_selection.append(item);
    emit contentChanged();
}

// Indexes count in the arranged order at the time of the call. With three rows, {2, 5, 2} selects
// just the last one: 5 is out of range and the repeat is dropped by setSelectedObjects().
void OPXArrayController::setSelectionIndexes(const QList<int> &arrangedIndexes)
{
    const QList<Item> arranged = arrangedObjects();
    QList<Item> items;
    for (int index : arrangedIndexes)
        if (index >= 0 && index < arranged.size())
            items.append(arranged.at(index));
    setSelectedObjects(items);
}

QList<OPXArrayController::Item> OPXArrayController::selectedObjects() const
{
    QList<Item> selected;
    // Walking the arranged rows gives the result in display order, not in the order of selection.
    for (const Item &item : arrangedObjects())
        if (m_selection.contains(item))
            selected.append(item);
    return selected;
}

QList<OPXArrayController::Item> OPXArrayController::checkedItems() const
{
    QList<Item> checked;
    // Reads the whole content, so a checked row counts even while the filter hides it, unlike a
    // selected one.
    for (const Item &item : m_content)
        if (item->isChecked())
            checked.append(item);
    return checked;
}

QStringList OPXArrayController::checkedItemsPaths() const
{
    QStringList paths;
    for (const Item &item : checkedItems())
        paths.append(item->path());
    return paths;
}

QStringList OPXArrayController::selectedItemsPaths() const
{
    QStringList paths;
    for (const Item &item : selectedObjects())
        paths.append(item->path());
    return paths;
}

void OPXArrayController::checkAll()
{
    // Reaches rows hidden by the filter too.
    for (const Item &item : m_content)
        item->setChecked(true);
    emit contentChanged();
}

void OPXArrayController::uncheckAll()
{
    for (const Item &item : m_content)
        item->setChecked(false);
    emit contentChanged();
}

void OPXArrayController::removeItems(const QList<Item> &items)
{
    if (items.isEmpty())
        return;
    // Both lists are trimmed before the signal, so a listener never finds a selected row that has
    // left the content.
    m_content.removeIf([&](const Item &item) { return items.contains(item); });
    m_selection.removeIf([&](const Item &item) { return items.contains(item); });
    emit contentChanged();
}

void OPXArrayController::removeAllItems()
{
    // Takes the arranged rows only; those hidden by the filter stay in the content.
    removeItems(arrangedObjects());
}

void OPXArrayController::removeSelectedItems()
{
    removeItems(selectedObjects());
}

void OPXArrayController::removeItemWithPath(const QString &path)
{
    if (Item item = itemWithPath(path))
        removeItems({item});
}

// A row not yet measured adds 0, so the total can grow as results arrive.
quint64 OPXArrayController::sizeOfItems(const QList<Item> &items)
{
    quint64 total = 0;
    for (const Item &item : items)
        total += item->size();
    return total;
}

OPXArrayController::Item OPXArrayController::itemWithPath(const QString &path) const
{
    // With duplicate paths the row added first wins.
    for (const Item &item : m_content)
        if (item->path() == path)
            return item;
    return nullptr;
}

void OPXArrayController::calculateSize()
{
    for (const Item &item : m_content) {
        // Size 0 doubles as "not measured yet", so an item that really is empty is measured again
        // on every pass.
        if (item->size() != 0)
            continue;
        const QString path = item->path();
        // Copied so that the worker never touches the controller, which may be gone before the
        // measurement ends.
        const SizeFunction measure = m_sizeFunction;
        QPointer<OPXArrayController> controller(this);
        // The row is held weakly: a row dropped everywhere is not kept alive
        // by its measurement.
        std::weak_ptr<OPXListItem> weakItem = item;
        QThreadPool::globalInstance()->start([measure, path, controller, weakItem] {
            const quint64 size = measure(path);
            tw::dispatch::mainAsync([controller, weakItem, size] {
                const Item item = weakItem.lock();
                // The controller is tested first because the last test reads its content. That
                // test also drops results for rows that were removed but are still held elsewhere.
                if (!controller || !item || !controller->m_content.contains(item))
                    return;
                // Set here and not in the worker, so the row changes on the same thread that reads
                // it.
                item->setSize(size);
                controller->arrayControllerDidUpdateItem(item);
            });
        });
    }
}

void OPXArrayController::arrayControllerDidUpdateItem(const Item &item)
{
    // The delegate is optional; without one the new size is stored but nobody is told.
    if (m_delegate)
        m_delegate->arrayControllerDidUpdateItem(this, item);
}
