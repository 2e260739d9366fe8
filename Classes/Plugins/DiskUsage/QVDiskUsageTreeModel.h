#pragma once
// The item model the Disk Usage column browser shows: one disk-usage tree,
// read lazily, folder by folder. Rows are a folder's children as they were
// when that folder was last reloaded, so listings may replace children lists
// on other threads without the view seeing a half-changed list. A reload
// compares the kept list with the folder's current one and reports removed,
// inserted or reordered rows (tw::syncShownRows: a sort by size moves rows;
// persistent indexes follow them). A new root (a new scan) resets the model.
//
// A row has children when its node is not a leaf (QVDiskUsageFileNode::
// isLeafItem, asked once per node). Data: the display name, the size text,
// the check state (CheckStateRole, read only: the cell changes the node), the
// node itself, its path, and its scanning state.
//
// Main thread only: reloads happen on the reload timer, a click and the end
// of a scan. The model keeps every node it shows alive until it is reloaded
// away.

#include "Classes/Plugins/DiskUsage/Tree/QVDiskUsageFileNode.h"
#include "core/Lists/ShownRows.h"

#include <QAbstractItemModel>
#include <QHash>
#include <functional>

class QVDiskUsageTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Roles { NodeRole = Qt::UserRole + 1, SizeRole, ScanningStateRole, PathRole };

    // `rootProvider` is asked for the root on every reload.
    explicit QVDiskUsageTreeModel(std::function<QVDiskUsageFileNode::Ptr()> rootProvider, QObject *parent = nullptr);

    // The node of an index (the root for an invalid one), kept alive by the model.
    QVDiskUsageFileNode::Ptr nodeForIndex(const QModelIndex &index) const;
    QModelIndex indexForNode(const QVDiskUsageFileNode *node) const;

    // Re-reads the root (a different one resets the model) and the lists of
    // the given folders (the browser's visible columns); answers how many
    // columns that covers, the root's included.
    int reloadNodes(const QList<QVDiskUsageFileNode *> &nodes);
    // Re-reads every list shown so far.
    void reloadAll();
    // Repaints every shown row (sizes and check states change under the model).
    void refreshRows();

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    template <typename Model, typename Node>
    friend void tw::syncShownRows(Model &, Node *, const QModelIndex &, const QList<std::shared_ptr<Node>> &);

    bool isLeaf(const QVDiskUsageFileNode *node) const;
    const QList<QVDiskUsageFileNode::Ptr> &rowsOf(QVDiskUsageFileNode *node) const;
    void syncRows(QVDiskUsageFileNode *node);
    void forget(QVDiskUsageFileNode *node);

    std::function<QVDiskUsageFileNode::Ptr()> m_rootProvider;
    QVDiskUsageFileNode::Ptr m_root;
    mutable QHash<QVDiskUsageFileNode *, QList<QVDiskUsageFileNode::Ptr>> m_rows;
    mutable QHash<const QVDiskUsageFileNode *, QVDiskUsageFileNode *> m_shownParent; // row → the list holding it
    mutable QHash<const QVDiskUsageFileNode *, bool> m_leaf;
};
