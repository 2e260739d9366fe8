#pragma once
// The controller of a checkable list of rows (OPXListItem). It keeps the
// content (every row added and not removed) and answers what the screens ask
// of it: checked and selected paths, counts and byte sums. The arranged
// objects are the content after an optional filter and sort; selection is in
// terms of them; every query, sum and check works on the whole content.
//
// After rows are added it measures every row whose size is still 0, each in
// its own task on the global thread pool, so the main thread never waits and
// a large folder does not hold up small ones. The result is stored on the
// main thread and the delegate is told there; a row removed from the
// controller before its size arrives is neither updated nor reported, and
// nothing is reported after the controller is gone. A row whose true size is
// 0 stays unmeasured and is measured again by every later pass.
//
// Main thread only (except the measurement itself).

#include "core/Lists/OPXListItem.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

class OPXArrayController;

class OPXArrayControllerDelegate {
public:
    virtual ~OPXArrayControllerDelegate() = default;
    virtual void arrayControllerDidUpdateItem(OPXArrayController *controller,
                                              const std::shared_ptr<OPXListItem> &item) = 0;
};

class OPXArrayController : public QObject {
    Q_OBJECT
public:
    using Item = std::shared_ptr<OPXListItem>;
    using SizeFunction = std::function<quint64(const QString &path)>;

    explicit OPXArrayController(QObject *parent = nullptr);

    // Not owned; must outlive the controller or be cleared first.
    OPXArrayControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(OPXArrayControllerDelegate *delegate) { m_delegate = delegate; }

    // How a path is measured (default: the path and everything below it).
    // Called on pool threads.
    void setSizeFunction(SizeFunction function) { m_sizeFunction = std::move(function); }

    void addItems(const QList<Item> &items);
    void addItemsWithPaths(const QStringList &paths);

    const QList<Item> &content() const { return m_content; }
    // The content after the filter and the sort.
    QList<Item> arrangedObjects() const;
    void setFilterPredicate(std::function<bool(const OPXListItem &)> predicate);
    void setSortComparator(std::function<bool(const OPXListItem &, const OPXListItem &)> lessThan);

    // Selection, in terms of the arranged objects.
    void setSelectedObjects(const QList<Item> &items);
    void setSelectionIndexes(const QList<int> &arrangedIndexes);
    QList<Item> selectedObjects() const;

    QList<Item> checkedItems() const;
    QStringList checkedItemsPaths() const;
    QStringList selectedItemsPaths() const;
    int totalItemsCount() const { return int(m_content.size()); }
    int checkedItemsCount() const { return int(checkedItems().size()); }
    bool containsItems() const { return totalItemsCount() != 0; }
    bool containsCheckedItems() const { return checkedItemsCount() != 0; }
    void checkAll();
    void uncheckAll();

    void removeAllItems();      // the arranged objects
    void removeSelectedItems();
    void removeItemWithPath(const QString &path);

    quint64 totalSize() const { return sizeOfItems(m_content); }
    quint64 checkedItemsSize() const { return sizeOfItems(checkedItems()); }
    static quint64 sizeOfItems(const QList<Item> &items);

    // The first row of the content whose path equals `path` exactly.
    Item itemWithPath(const QString &path) const;
    bool containsItemWithPath(const QString &path) const { return itemWithPath(path) != nullptr; }

    // Queues a measurement for every row still at 0; returns at once.
    void calculateSize();

signals:
    // The content, the arrangement or the selection changed.
    void contentChanged();

protected:
    virtual void arrayControllerDidUpdateItem(const Item &item);

private:
    void removeItems(const QList<Item> &items);

    QList<Item> m_content;
    QList<Item> m_selection;
    std::function<bool(const OPXListItem &)> m_filter;
    std::function<bool(const OPXListItem &, const OPXListItem &)> m_lessThan;
    OPXArrayControllerDelegate *m_delegate = nullptr;
    SizeFunction m_sizeFunction;
};
