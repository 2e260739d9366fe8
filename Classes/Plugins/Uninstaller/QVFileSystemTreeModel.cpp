/*
 * Presents a node tree to Qt's views through a snapshot that is filled list by list as the view
 * asks. Two maps carry it: one keeps the rows read for each parent, the other names the list that
 * holds a given row, and indexes are built from these rather than from the live tree. Reloads
 * compare the kept lists with the nodes' current children, and lists whose holder has gone are
 * forgotten. Both maps must change together, or parent() and index() would disagree.
 */
#include "Classes/Plugins/Uninstaller/QVFileSystemTreeModel.h"


QVFileSystemTreeModel::QVFileSystemTreeModel(std::function<QVFileSystemNode::Ptr()> rootProvider, QObject *parent)
    : QAbstractItemModel(parent), m_rootProvider(std::move(rootProvider))
{
    m_root = m_rootProvider ? m_rootProvider() : nullptr;
}

// Reads a node's children at the first request and answers from the kept list afterwards. A leaf
// gets an empty list, while the root is read even if it does not call itself a directory. The
// reference points into the hash, so it must not be held across a call that may add another list.
const QList<QVFileSystemNode::Ptr> &QVFileSystemTreeModel::rowsOf(QVFileSystemNode *node) const
{
    static const QList<QVFileSystemNode::Ptr> none;
    if (!node)
        return none;
    auto found = m_rows.find(node);
    if (found == m_rows.end()) {
        found = m_rows.insert(node, node->isDirectory() || node == m_root.get() ? node->childObjects()
                                                                                 : QList<QVFileSystemNode::Ptr>());
        for (const auto &row : std::as_const(*found))
            m_shownParent.insert(row.get(), node);
    }
    return *found;
}

QVFileSystemNode *QVFileSystemTreeModel::nodeForIndex(const QModelIndex &index) const
{
    // Indexes carry raw node pointers. They stay good because the kept lists own the nodes they
    // show.
    return index.isValid() ? static_cast<QVFileSystemNode *>(index.internalPointer()) : m_root.get();
}

// Finds the row by a linear search of the list recorded as holding the node. An invalid index
// means either the root or a node not shown, so callers that care must test for the root
// themselves.
QModelIndex QVFileSystemTreeModel::indexForNode(const QVFileSystemNode *node) const
{
    if (!node || node == m_root.get())
        return {};
    QVFileSystemNode *holder = m_shownParent.value(node);
    const auto rows = m_rows.constFind(holder);
    if (!holder || rows == m_rows.cend())
        return {};
    for (qsizetype row = 0; row < rows->size(); ++row) {
        if (rows->at(row).get() == node)
            return createIndex(int(row), 0, const_cast<QVFileSystemNode *>(node));
    }
    return {};
}

QModelIndex QVFileSystemTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    const auto &rows = rowsOf(nodeForIndex(parent));
    if (row >= rows.size())
        return {};
    return createIndex(row, 0, rows.at(row).get());
}

QModelIndex QVFileSystemTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    // The recorded holder is used, not the node's own parent(), since the tree may already have
    // changed while the view still shows the old rows.
    QVFileSystemNode *holder = m_shownParent.value(static_cast<QVFileSystemNode *>(child.internalPointer()));
    return !holder || holder == m_root.get() ? QModelIndex() : indexForNode(holder);
}

int QVFileSystemTreeModel::rowCount(const QModelIndex &parent) const
{
    // By Qt's convention only column 0 has children.
    if (parent.column() > 0)
        return 0;
    QVFileSystemNode *node = nodeForIndex(parent);
    if (parent.isValid() && !node->isDirectory())
        return 0;
    return int(rowsOf(node).size());
}

int QVFileSystemTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

// Answering this reads the node's list, so a view that asks it for each row of a column loads one
// level below that column.
bool QVFileSystemTreeModel::hasChildren(const QModelIndex &parent) const
{
    QVFileSystemNode *node = nodeForIndex(parent);
    if (!node)
        return false;
    if (!parent.isValid())
        return !rowsOf(node).isEmpty();
    return node->isDirectory() && !rowsOf(node).isEmpty();
}

bool QVFileSystemTreeModel::isEmptyCategory(const QVFileSystemNode *node) const
{
    // A category is a node directly below the root: it has a parent, but no grandparent. The count
    // comes from the live tree, not from the kept rows.
    return m_disablesEmptyCategories && node && node->countChildren() == 0 && node->parent() &&
           !node->parent()->parent();
}

QVariant QVFileSystemTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    QVFileSystemNode *node = nodeForIndex(index);
    switch (role) {
    case Qt::DisplayRole:
    case DisplayNameRole:
        return node->displayName();
    case Qt::CheckStateRole: {
        const qint64 state = isEmptyCategory(node) ? 0 : node->checkState();
        // 1 is checked, 0 is unchecked, and any other value shows as partly checked.
        return state == 1 ? Qt::Checked : state == 0 ? Qt::Unchecked : Qt::PartiallyChecked;
    }
    case NodeRole:
        return QVariant::fromValue(static_cast<void *>(node));
    case IconNameRole:
        return node->iconName();
    case PathRole:
        return node->path();
    case Qt::ToolTipRole:
        // Two applications of one name are told apart by where they lie.
        return node->URL().isEmpty() ? QVariant() : QVariant(node->path());
    default:
        return {};
    }
}

bool QVFileSystemTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsEnabled))
        return false;
    // Qt::Checked is 2 and becomes 1; Qt::PartiallyChecked, which is 1, becomes 0 like everything
    // else. All shown lists are then refreshed, so a row whose state depends on this one is
    // redrawn too.
    nodeForIndex(index)->setCheckState(value.toInt() == Qt::Checked ? 1 : 0);
    refreshCheckStates();
    return true;
}

Qt::ItemFlags QVFileSystemTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (isEmptyCategory(nodeForIndex(index)))
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    if (!nodeForIndex(index)->isDirectory())
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

// Drops a node's list and, recursively, the lists below it.
void QVFileSystemTreeModel::forget(QVFileSystemNode *node)
{
    const auto found = m_rows.find(node);
    if (found == m_rows.end())
        return;
    // The copy keeps the rows alive after the erase, and the recursion can change the hash without
    // disturbing the loop.
    const QList<QVFileSystemNode::Ptr> rows = *found;
    m_rows.erase(found);
    for (const auto &row : rows) {
        // A row that another list has since taken over keeps its new holder.
        if (m_shownParent.value(row.get()) == node)
            m_shownParent.remove(row.get());
        forget(row.get());
    }
}

void QVFileSystemTreeModel::syncRows(QVFileSystemNode *node)
{
    if (!m_rows.contains(node))
        return; // never shown: read when first asked
    const QModelIndex parentIndex = node == m_root.get() ? QModelIndex() : indexForNode(node);
    // The node's own row is no longer shown, so there is no parent index to report changes under;
    // its lists are dropped instead.
    if (node != m_root.get() && !parentIndex.isValid()) {
        forget(node);
        return;
    }
    tw::syncShownRows(*this, node, parentIndex,
                      node->isDirectory() || node == m_root.get() ? node->childObjects()
                                                                  : QList<QVFileSystemNode::Ptr>());
}

int QVFileSystemTreeModel::reloadNodes(const QList<QVFileSystemNode *> &nodes)
{
    const QVFileSystemNode::Ptr root = m_rootProvider ? m_rootProvider() : nullptr;
    // A different root makes every kept list meaningless, so both maps are emptied inside the
    // reset and only the root counts as reloaded. With the same root and two other nodes given,
    // the answer is 3.
    if (root != m_root) {
        beginResetModel();
        m_rows.clear();
        m_shownParent.clear();
        m_root = root;
        endResetModel();
        return 1;
    }
    int count = 0;
    if (m_root) {
        // The root goes first, so that nodes which left it are settled before their own lists are
        // looked at.
        syncRows(m_root.get());
        ++count;
    }
    for (QVFileSystemNode *node : nodes) {
        if (!node || node == m_root.get())
            continue;
        ++count; // a column, whether its list was shown yet or not
        // Only the pointer is compared up to here, so a node that the root's update let go is not
        // dereferenced.
        if (m_rows.contains(node))
            syncRows(node);
    }
    refreshCheckStates();
    return count;
}

void QVFileSystemTreeModel::reloadAll()
{
    // keys() is a copy, which lets the reload remove lists as it goes.
    reloadNodes(m_rows.keys());
}

void QVFileSystemTreeModel::refreshCheckStates()
{
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        // An empty list has no last row: the range would end at row -1.
        if (it->isEmpty())
            continue;
        const QModelIndex parentIndex = it.key() == m_root.get() ? QModelIndex() : indexForNode(it.key());
        if (it.key() != m_root.get() && !parentIndex.isValid())
            continue;
        // A dataChanged range must lie under one parent, hence one signal for each list. index()
        // finds this list already kept, so it adds nothing to the hash being iterated.
        emit dataChanged(index(0, 0, parentIndex), index(int(it->size()) - 1, 0, parentIndex),
                         {Qt::CheckStateRole, Qt::DisplayRole});
    }
}
