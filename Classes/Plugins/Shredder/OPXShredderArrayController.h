#pragma once
// The rows of the shredder's tables (OPXShredderTableItem), in insertion
// order, with the adders the screens use and the state lists the progress
// screen reads. checkAll checks only the rows that may be checked. Adding
// does not look for duplicates; the screens skip listed paths themselves.
// Main thread (the base measures sizes on the thread pool).

#include "Classes/Plugins/Shredder/OPXShredderTableItem.h"
#include "core/Lists/OPXArrayController.h"

class OPXShredderArrayController : public OPXArrayController {
    Q_OBJECT
public:
    using ShredderItem = std::shared_ptr<OPXShredderTableItem>;

    explicit OPXShredderArrayController(QObject *parent = nullptr);

    void addItemsWithPaths(const QStringList &paths, bool checked, quint64 state, quint64 reason);
    // Unchecked, state 0, reason 0.
    void addItemsWithPaths(const QStringList &paths);
    void addItemsWithPaths(const QStringList &paths, bool checked);
    void addItemsWithPathsReason(const QStringList &paths, quint64 reason);

    // Checks every row whose allowsCheck is true; leaves the others.
    void checkAll();

    // The content as shredder rows (rows of another type are skipped).
    QList<ShredderItem> shredderItems() const;
    static ShredderItem shredderItem(const Item &item);

    QList<ShredderItem> itemsWithState(quint64 state) const;
    QList<ShredderItem> itemsWithStateNot(quint64 state) const;
    QList<ShredderItem> successItems() const { return itemsWithState(OPXShredderTableItem::StateCompleted); }
    int successItemsCount() const { return int(successItems().size()); }
    bool containsSuccessItems() const { return successItemsCount() != 0; }
    QList<ShredderItem> failedItems() const { return itemsWithState(OPXShredderTableItem::StateFailed); }
    int failedItemsCount() const { return int(failedItems().size()); }
    bool containsFailedItems() const { return failedItemsCount() != 0; }
};
