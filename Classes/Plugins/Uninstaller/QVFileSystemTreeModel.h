#pragma once
// The item model a tab's column browser shows: one uninstaller tree, read
// lazily, parent by parent. Rows are the children of a node as they were at
// the last reload of that node, so the tree may change underneath (scans
// insert, removals prune) without the view seeing a half-changed list; a
// reload compares the kept list with the node's children and reports the
// removed, inserted or reordered rows (tw::syncShownRows). A new root (a new scan) resets the model.
//
// A node is a leaf when it is no directory. Display text is the node's
// displayName, the tool tip its path (none for a category without a file),
// the check state its checkState; setData with CheckStateRole
// sets it (Qt::Checked → 1, anything else → 0). With disablesEmptyCategories
// (the Plugins tab) a category that found nothing is shown unchecked and
// disabled.
//
// Main thread only. The model keeps every node it has shown alive until it is
// reloaded away.

#include "Classes/Plugins/Uninstaller/Nodes/QVFileSystemNode.h"
#include "core/Lists/ShownRows.h"

#include <QAbstractItemModel>
#include <QHash>
#include <functional>

class QVFileSystemTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Roles { NodeRole = Qt::UserRole + 1, DisplayNameRole, IconNameRole, PathRole };

    // `rootProvider` is asked for the root on every reload.
    explicit QVFileSystemTreeModel(std::function<QVFileSystemNode::Ptr()> rootProvider, QObject *parent = nullptr);

    void setDisablesEmptyCategories(bool disables) { m_disablesEmptyCategories = disables; }

    // The node of an index (the root for an invalid one).
    QVFileSystemNode *nodeForIndex(const QModelIndex &index) const;
    QModelIndex indexForNode(const QVFileSystemNode *node) const;

    // Re-reads the root (a different one resets the model) and every list
    // shown so far.
    void reloadAll();
    // Re-reads the root's list and those of the given nodes (the columns of a
    // browser's selection); answers how many columns that covers (root included).
    int reloadNodes(const QList<QVFileSystemNode *> &nodes);
    // Repaints every shown row (check states change under the model).
    void refreshCheckStates();

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    bool isEmptyCategory(const QVFileSystemNode *node) const;

private:
    template <typename Model, typename Node>
    friend void tw::syncShownRows(Model &, Node *, const QModelIndex &, const QList<std::shared_ptr<Node>> &);

    const QList<QVFileSystemNode::Ptr> &rowsOf(QVFileSystemNode *node) const;
    void syncRows(QVFileSystemNode *node);
    void forget(QVFileSystemNode *node);

    std::function<QVFileSystemNode::Ptr()> m_rootProvider;
    QVFileSystemNode::Ptr m_root;
    mutable QHash<QVFileSystemNode *, QList<QVFileSystemNode::Ptr>> m_rows;
    mutable QHash<const QVFileSystemNode *, QVFileSystemNode *> m_shownParent; // row → the list holding it
    bool m_disablesEmptyCategories = false;
};
