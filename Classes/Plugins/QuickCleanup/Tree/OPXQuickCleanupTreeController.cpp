/*
 * Presents the groups and their leaves to Qt views as a two-level tree model. An index of a group
 * row carries a null internal pointer and an index of a leaf row carries its group's address;
 * index(), parent() and nodeForIndex() all rely on this. Groups are built by groupsForManager()
 * and installed by setContent(), after which marks and removals change the nodes in place and
 * signal the views. Removing leaves can leave a group empty, and it stays a row until
 * removeEmptyGroups() is called.
 */
#include "Classes/Plugins/QuickCleanup/Tree/OPXQuickCleanupTreeController.h"

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupManager.h"
#include "Common/LUNByteCountFormatter.h"
#include "Platform/Foundation/StringTable.h"

#include <algorithm>

OPXQuickCleanupTreeController::OPXQuickCleanupTreeController(QObject *parent)
    : QAbstractItemModel(parent)
{
}

// The reset makes views drop their indexes, which is needed because leaf indexes hold raw
// addresses of the old groups.
void OPXQuickCleanupTreeController::setContent(const QList<OPXQuickCleanupNode::Ptr> &groups)
{
    beginResetModel();
    m_groups = groups;
    endResetModel();
}

QList<OPXQuickCleanupNode::Ptr> OPXQuickCleanupTreeController::groupsForManager(const OPXQuickCleanupManager &manager)
{
    QList<OPXQuickCleanupNode::Ptr> groups;
    for (OPXQuickCleanupPlugin *plugin : manager.plugins()) {
        if (plugin->items().isEmpty())
            continue;
        OPXQuickCleanupNode::Ptr group = OPXQuickCleanupNode::nodeWithPlugin(plugin);
        // The leaves have to be in place before the sort below, since a group's size is the sum of
        // its leaves. Groups of equal size keep the manager's order.
        for (const OPXQuickCleanupItem::Ptr &item : plugin->items())
            group->children().append(OPXQuickCleanupNode::nodeWithItem(item));
        groups.append(group);
    }
    // Ordered once, largest first; later size changes do not reorder.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const OPXQuickCleanupNode::Ptr &a, const OPXQuickCleanupNode::Ptr &b) {
                         return a->size() > b->size();
                     });
    return groups;
}

QList<OPXQuickCleanupNode::Ptr> OPXQuickCleanupTreeController::leafNodes() const
{
    QList<OPXQuickCleanupNode::Ptr> leaves;
    for (const OPXQuickCleanupNode::Ptr &group : m_groups)
        leaves.append(group->children());
    return leaves;
}

QList<OPXQuickCleanupNode::Ptr> OPXQuickCleanupTreeController::nodesWithLeaf(bool leaf, qint64 checkState) const
{
    QList<OPXQuickCleanupNode::Ptr> result;
    // Groups are tested by their derived mark, so asking for 1 leaves out a group with even one
    // unchecked leaf.
    for (const OPXQuickCleanupNode::Ptr &node : leaf ? leafNodes() : m_groups) {
        if (node->checkState() == checkState)
            result.append(node);
    }
    return result;
}

qint64 OPXQuickCleanupTreeController::checkState() const
{
    // A partly checked group is in neither count: with three groups, two checked and one mixed,
    // neither count reaches 3 and the result is -1.
    const quint64 n = countGroupNodes();
    if (countCheckedGroupNodes() == n)
        return 1;
    if (countUncheckedGroupNodes() == n)
        return 0;
    return -1;
}

void OPXQuickCleanupTreeController::setCheckState(qint64 state)
{
    for (const OPXQuickCleanupNode::Ptr &group : m_groups)
        group->setCheckState(state);
    // The nodes send no signals themselves, so the views have to be told here.
    reloadMarks();
}

qint64 OPXQuickCleanupTreeController::checkedSize() const
{
    qint64 total = 0;
    // Summed over leaves, not groups, so a mixed group adds just its checked part: leaves of 10
    // (checked) and 5 (unchecked) add 10.
    for (const OPXQuickCleanupNode::Ptr &leaf : checkedLeafNodes())
        total += qint64(leaf->size());
    return total;
}

OPXQuickCleanupNode::Ptr OPXQuickCleanupTreeController::groupNodeWithTitle(const QString &title) const
{
    for (const OPXQuickCleanupNode::Ptr &group : m_groups) {
        if (group->title() == title)
            return group;
    }
    return nullptr;
}

OPXQuickCleanupNode::Ptr OPXQuickCleanupTreeController::groupNodeForItem(const OPXQuickCleanupItem &item) const
{
    // Leaves without a URL also hold an invalid one, and two invalid URLs would compare equal and
    // give a wrong match.
    if (!item.URL().isValid())
        return nullptr;
    for (const OPXQuickCleanupNode::Ptr &group : m_groups) {
        for (const OPXQuickCleanupNode::Ptr &leaf : group->children()) {
            if (leaf->URL() == item.URL())
                return group;
        }
    }
    return nullptr;
}

QModelIndex OPXQuickCleanupTreeController::indexPathWithPath(const QString &path) const
{
    for (int g = 0; g < m_groups.size(); ++g) {
        const QList<OPXQuickCleanupNode::Ptr> &children = m_groups.at(g)->children();
        for (int c = 0; c < children.size(); ++c) {
            // The index carries the group, not the leaf, as its internal pointer;
            // removeNodeWithPath() takes the group straight from it. The first match in tree order
            // wins.
            if (children.at(c)->path() == path)
                return createIndex(c, 0, m_groups.at(g).get());
        }
    }
    return {};
}

void OPXQuickCleanupTreeController::removeNodeWithPath(const QString &path)
{
    const QModelIndex found = indexPathWithPath(path);
    if (!found.isValid())
        return;
    removeLeafRow(found.parent(), static_cast<OPXQuickCleanupNode *>(found.internalPointer()), found.row());
}

bool OPXQuickCleanupTreeController::removeLeafForItem(const OPXQuickCleanupItem &item)
{
    OPXQuickCleanupNode::Ptr group = groupNodeForItem(item);
    if (!group)
        return false;
    // Children are searched by equality, which for leaves is the URL alone. The probe is made
    // without the item, so nothing is written to the item's mark.
    OPXQuickCleanupNode::Ptr probe = OPXQuickCleanupNode::nodeWithItem(nullptr);
    probe->setURL(item.URL());
    const qsizetype row = group->indexOfChild(*probe);
    if (row < 0)
        return false;
    removeLeafRow(indexForGroup(group.get()), group.get(), int(row));
    return true;
}

int OPXQuickCleanupTreeController::removeEmptyGroups()
{
    int removed = 0;
    // Goes from the last row up, so that a removal does not shift rows still to be visited. With
    // rows 1 and 3 empty, row 3 goes first and row 1 keeps its number; the result is 2.
    for (int row = int(m_groups.size()) - 1; row >= 0; --row) {
        if (!m_groups.at(row)->children().isEmpty())
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        m_groups.removeAt(row);
        endRemoveRows();
        ++removed;
    }
    return removed;
}

void OPXQuickCleanupTreeController::removeLeafRow(const QModelIndex &groupIndex, OPXQuickCleanupNode *group, int row)
{
    // The row has to be announced before the list changes and closed after it, or the views'
    // persistent indexes would go wrong. The lock covers just the change itself and is released
    // before the views are notified.
    beginRemoveRows(groupIndex, row, row);
    {
        QMutexLocker locker(&group->childrenLock());
        group->children().removeAt(row);
    }
    endRemoveRows();
    // The group's size and mark are derived from its leaves, so its own row has to be redrawn too.
    emit dataChanged(groupIndex, groupIndex.siblingAtColumn(ColumnCount - 1));
}

QStringList OPXQuickCleanupTreeController::pathsForIndexes(const QModelIndexList &indexes) const
{
    QStringList paths;
    for (const QModelIndex &index : indexes) {
        const OPXQuickCleanupNode *node = nodeForIndex(index);
        // A selection can hold one index per column, so the same row may turn up twice; its path
        // is kept once. Groups have no path and drop out.
        if (node && !node->path().isEmpty() && !paths.contains(node->path()))
            paths.append(node->path());
    }
    return paths;
}

OPXQuickCleanupNode *OPXQuickCleanupTreeController::nodeForIndex(const QModelIndex &index) const
{
    // Indexes of another model, such as a proxy over this one, are refused: their internal
    // pointers mean something else. Rows past the end give null as well.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    auto *group = static_cast<OPXQuickCleanupNode *>(index.internalPointer());
    if (!group)
        return index.row() < m_groups.size() ? m_groups.at(index.row()).get() : nullptr;
    return index.row() < group->children().size() ? group->children().at(index.row()).get() : nullptr;
}

int OPXQuickCleanupTreeController::groupRow(const OPXQuickCleanupNode *group) const
{
    for (int row = 0; row < m_groups.size(); ++row) {
        if (m_groups.at(row).get() == group)
            return row;
    }
    return -1;
}

QModelIndex OPXQuickCleanupTreeController::indexForGroup(const OPXQuickCleanupNode *group, int column) const
{
    // A group no longer in the tree has no row and gives an invalid index.
    const int row = groupRow(group);
    return row < 0 ? QModelIndex() : createIndex(row, column, nullptr);
}

void OPXQuickCleanupTreeController::reloadMarks()
{
    if (m_groups.isEmpty())
        return;
    // One dataChanged range has to lie under a single parent, so the groups are reported first and
    // then the leaves of each group separately.
    emit dataChanged(index(0, 0), index(int(m_groups.size()) - 1, ColumnCount - 1));
    for (int row = 0; row < m_groups.size(); ++row) {
        const QModelIndex parentIndex = index(row, 0);
        const int count = rowCount(parentIndex);
        if (count > 0)
            emit dataChanged(index(0, 0, parentIndex), index(count - 1, ColumnCount - 1, parentIndex));
    }
}

QModelIndex OPXQuickCleanupTreeController::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    if (!parent.isValid())
        return row < m_groups.size() ? createIndex(row, column, nullptr) : QModelIndex();
    if (parent.internalPointer())
        return {}; // leaves have no children
    if (parent.row() >= m_groups.size())
        return {};
    OPXQuickCleanupNode *group = m_groups.at(parent.row()).get();
    return row < group->children().size() ? createIndex(row, column, group) : QModelIndex();
}

QModelIndex OPXQuickCleanupTreeController::parent(const QModelIndex &child) const
{
    if (!child.isValid() || !child.internalPointer())
        return {};
    // The parent is in column 0, the one column for which rowCount() reports children.
    return indexForGroup(static_cast<OPXQuickCleanupNode *>(child.internalPointer()));
}

int OPXQuickCleanupTreeController::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_groups.size());
    if (parent.column() != 0 || parent.internalPointer())
        return 0;
    const OPXQuickCleanupNode *group = nodeForIndex(parent);
    return group ? int(group->children().size()) : 0;
}

int OPXQuickCleanupTreeController::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QVariant OPXQuickCleanupTreeController::data(const QModelIndex &index, int role) const
{
    const OPXQuickCleanupNode *node = nodeForIndex(index);
    if (!node)
        return {};
    switch (role) {
    case NodeRole:
        // A borrowed address, valid only while the tree holds the node.
        return QVariant::fromValue(quintptr(node));
    case SubtitleRole:
        return node->subtitle();
    case IconNameRole:
        return node->iconName();
    case PathRole:
        return node->path();
    case SizeRole:
        // The plain byte count, for callers that compute or compare; the display role of the size
        // column gives the formatted text.
        return QVariant::fromValue(node->size());
    case LinkRole:
        return (!node->isLeaf() && !node->children().isEmpty()) ? tw::localizedString(QStringLiteral("Details"))
                                                                : QString();
    case Qt::CheckStateRole:
        if (index.column() != NameColumn)
            return {};
        switch (node->checkState()) {
        case 1:
            return Qt::Checked;
        case 0:
            return Qt::Unchecked;
        default:
            return Qt::PartiallyChecked;
        }
    case Qt::DisplayRole:
        switch (index.column()) {
        case NameColumn:
            return node->title();
        case SizeColumn:
            return LUNByteCountFormatter::stringFromByteCount(qint64(node->size()), 0);
        }
        return {};
    case Qt::ToolTipRole:
        // A leaf's real files: a leftover's or a language's URL only names it.
        return node->isLeaf() ? node->filePathsText() : node->subtitle();
    default:
        return {};
    }
}

bool OPXQuickCleanupTreeController::setData(const QModelIndex &index, const QVariant &value, int role)
{
    OPXQuickCleanupNode *node = nodeForIndex(index);
    if (!node || role != Qt::CheckStateRole || index.column() != NameColumn)
        return false;
    const auto state = Qt::CheckState(value.toInt());
    // Anything but unchecked counts as checked, so a partly checked value marks the whole group.
    node->setCheckState(state == Qt::Unchecked ? 0 : 1);
    if (node->isLeaf()) {
        emit dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(ColumnCount - 1));
        const QModelIndex group = index.parent();
        // The group's mark may change with one leaf, for example from checked to mixed.
        emit dataChanged(group.siblingAtColumn(0), group.siblingAtColumn(ColumnCount - 1));
    } else {
        emit dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(ColumnCount - 1));
        // The new mark went down to every leaf, so all child rows are redrawn as well.
        const int count = rowCount(index.siblingAtColumn(0));
        if (count > 0)
            emit dataChanged(this->index(0, 0, index.siblingAtColumn(0)),
                             this->index(count - 1, ColumnCount - 1, index.siblingAtColumn(0)));
    }
    // Emitted for edits that come through the model, not by setCheckState(), so a listener can
    // tell a user's change from one made in code.
    emit checkStateChangedByUser();
    return true;
}

Qt::ItemFlags OPXQuickCleanupTreeController::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == NameColumn)
        flags |= Qt::ItemIsUserCheckable;
    const OPXQuickCleanupNode *node = nodeForIndex(index);
    // Lets views skip asking leaves for children.
    if (node && node->isLeaf())
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

QVariant OPXQuickCleanupTreeController::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn:
        return tw::localizedString(QStringLiteral("Name"));
    case SizeColumn:
        return tw::localizedString(QStringLiteral("Size"));
    default:
        return QString();
    }
}
