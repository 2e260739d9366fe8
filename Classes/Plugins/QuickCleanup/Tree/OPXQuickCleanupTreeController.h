#pragma once
// The Quick Cleanup results as an item model: the group nodes at the top
// level, their leaves below, with queries across both levels (nodes by mark,
// counts, the checked size, paths and index paths).
//
// Columns: 0 the name, with the node's mark as its check state (groups show
// mixed when only some of their leaves are marked; setting a group's check
// state marks every leaf and its item); 1 the size as text (a group's total
// over its leaves). LinkRole carries a group's "Details" link text (empty for
// a leaf and for a group without leaves).
//
// Main thread only. The model shares its nodes with whoever else holds them
// (the details window works on a group's children list in place); it never
// changes a children list except through removeNodeWithPath() and
// removeLeafForItem(), which tell the views.

#include "Classes/Plugins/QuickCleanup/Tree/OPXQuickCleanupNode.h"

#include <QAbstractItemModel>
#include <QList>
#include <QModelIndex>

class OPXQuickCleanupManager;

class OPXQuickCleanupTreeController : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Column { NameColumn = 0, SizeColumn = 1, ColumnCount = 2 };
    enum Role {
        NodeRole = Qt::UserRole + 1, // the node itself (a raw pointer as quintptr)
        SubtitleRole,                // a group's description text
        IconNameRole,                // the image name of a group's cleaner
        PathRole,                    // a leaf's path
        SizeRole,                    // the size in bytes (quint64)
        LinkRole,                    // a group's "Details" link text
    };

    explicit OPXQuickCleanupTreeController(QObject *parent = nullptr);

    // Replaces the content by these groups, in order.
    void setContent(const QList<OPXQuickCleanupNode::Ptr> &groups);
    // One group per cleaner of the driver that holds items (all nine, enabled
    // or not), a leaf per item in the cleaner's order, the groups ordered by
    // total size, largest first (equal sizes keep the driver's order).
    static QList<OPXQuickCleanupNode::Ptr> groupsForManager(const OPXQuickCleanupManager &manager);

    const QList<OPXQuickCleanupNode::Ptr> &groupNodes() const { return m_groups; }
    QList<OPXQuickCleanupNode::Ptr> leafNodes() const;
    QList<OPXQuickCleanupNode::Ptr> nodesWithLeaf(bool leaf, qint64 checkState) const;
    QList<OPXQuickCleanupNode::Ptr> groupNodesWithCheckState(qint64 state) const { return nodesWithLeaf(false, state); }
    QList<OPXQuickCleanupNode::Ptr> leafNodesWithCheckState(qint64 state) const { return nodesWithLeaf(true, state); }
    QList<OPXQuickCleanupNode::Ptr> checkedGroupNodes() const { return groupNodesWithCheckState(1); }
    QList<OPXQuickCleanupNode::Ptr> uncheckedGroupNodes() const { return groupNodesWithCheckState(0); }
    QList<OPXQuickCleanupNode::Ptr> checkedLeafNodes() const { return leafNodesWithCheckState(1); }
    QList<OPXQuickCleanupNode::Ptr> uncheckedLeafNodes() const { return leafNodesWithCheckState(0); }
    quint64 countGroupNodes() const { return quint64(m_groups.size()); }
    quint64 countCheckedGroupNodes() const { return quint64(checkedGroupNodes().size()); }
    quint64 countUncheckedGroupNodes() const { return quint64(uncheckedGroupNodes().size()); }
    quint64 countLeafNodes() const { return quint64(leafNodes().size()); }
    quint64 countCheckedLeafNodes() const { return quint64(checkedLeafNodes().size()); }
    quint64 countUncheckedLeafNodes() const { return quint64(uncheckedLeafNodes().size()); }

    // 1 when every group is checked (also without groups), 0 when every group
    // is unchecked, -1 otherwise.
    qint64 checkState() const;
    // Passes the mark to every group, in order.
    void setCheckState(qint64 state);
    void checkAll() { setCheckState(1); }
    void uncheckAll() { setCheckState(0); }
    // Sum of the sizes of the checked leaves.
    qint64 checkedSize() const;

    // The first group whose title equals `title`; null when none.
    OPXQuickCleanupNode::Ptr groupNodeWithTitle(const QString &title) const;
    // The first group holding a leaf with the item's URL; null when none.
    OPXQuickCleanupNode::Ptr groupNodeForItem(const OPXQuickCleanupItem &item) const;
    // The index of the first leaf whose path equals `path`; groups are never
    // found. Invalid when no leaf matches.
    QModelIndex indexPathWithPath(const QString &path) const;
    // Takes that leaf out of its group; nothing when there is none.
    void removeNodeWithPath(const QString &path);
    // Takes the leaf equal to the item (same URL) out of the first group
    // holding one; false when no group does.
    bool removeLeafForItem(const OPXQuickCleanupItem &item);
    // Takes out every group left without leaves; the number taken out.
    int removeEmptyGroups();
    // The paths of the given indexes' nodes that have one, in order.
    QStringList pathsForIndexes(const QModelIndexList &indexes) const;

    OPXQuickCleanupNode *nodeForIndex(const QModelIndex &index) const;
    QModelIndex indexForGroup(const OPXQuickCleanupNode *group, int column = 0) const;
    // Tells the views that marks may have changed everywhere.
    void reloadMarks();

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // A mark was set through the model (a check box of a row).
    void checkStateChangedByUser();

private:
    int groupRow(const OPXQuickCleanupNode *group) const;
    // Takes the leaf at `row` out of the group at `groupIndex` and refreshes
    // the group's row.
    void removeLeafRow(const QModelIndex &groupIndex, OPXQuickCleanupNode *group, int row);

    QList<OPXQuickCleanupNode::Ptr> m_groups;
};
