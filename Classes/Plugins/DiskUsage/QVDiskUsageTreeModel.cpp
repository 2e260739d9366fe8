/*
 * Presents a tree of disk nodes to a Qt view as rows in one column, with a raw node pointer in
 * each model index. The first question about a folder copies its children into m_rows and notes in
 * m_shownParent which folder shows them; later lookups use these copies, so the tree can change
 * without moving rows under the view. A reload compares the copies with the tree through
 * syncRows(), then repaints. A different root drops all copies in a model reset.
 */
#include "Classes/Plugins/DiskUsage/QVDiskUsageTreeModel.h"

QVDiskUsageTreeModel::QVDiskUsageTreeModel(std::function<QVDiskUsageFileNode::Ptr()> rootProvider, QObject *parent)
    : QAbstractItemModel(parent), m_rootProvider(std::move(rootProvider))
{
    m_root = m_rootProvider ? m_rootProvider() : nullptr;
}

// Caches the answer because isLeafItem() reads the disk. The root counts as a folder without being
// asked. A cached answer does not follow later changes on disk; forget() and a reset drop it.
bool QVDiskUsageTreeModel::isLeaf(const QVDiskUsageFileNode *node) const
{
    if (!node || node == m_root.get())
        return false;
    auto found = m_leaf.constFind(node);
    if (found == m_leaf.cend())
        found = m_leaf.insert(node, node->isLeafItem());
    return *found;
}

// Reads a folder's children once and records the folder for each row, which parent() and
// indexForNode() depend on. The reference points into m_rows, so use it before anything can insert
// or remove a list there.
const QList<QVDiskUsageFileNode::Ptr> &QVDiskUsageTreeModel::rowsOf(QVDiskUsageFileNode *node) const
{
    static const QList<QVDiskUsageFileNode::Ptr> none;
    if (!node)
        return none;
    auto found = m_rows.find(node);
    if (found == m_rows.end()) {
        found = m_rows.insert(node, isLeaf(node) ? QList<QVDiskUsageFileNode::Ptr>() : node->childObjects());
        for (const auto &row : std::as_const(*found))
            m_shownParent.insert(row.get(), node);
    }
    return *found;
}

QVDiskUsageFileNode::Ptr QVDiskUsageTreeModel::nodeForIndex(const QModelIndex &index) const
{
    if (!index.isValid())
        return m_root;
    // The pointer serves only as a hash key and for comparison here, so a node no longer shown
    // gives null without being read.
    auto *node = static_cast<QVDiskUsageFileNode *>(index.internalPointer());
    QVDiskUsageFileNode *holder = m_shownParent.value(node);
    const auto rows = m_rows.constFind(holder);
    if (!holder || rows == m_rows.cend())
        return nullptr;
    for (const auto &row : *rows) {
        if (row.get() == node)
            return row;
    }
    return nullptr;
}

QModelIndex QVDiskUsageTreeModel::indexForNode(const QVDiskUsageFileNode *node) const
{
    if (!node || node == m_root.get())
        return {};
    // A node whose folder was not read yet has no holder and gives an invalid index. The root
    // gives the same, so callers must tell the two apart themselves, as syncRows() does.
    QVDiskUsageFileNode *holder = m_shownParent.value(node);
    const auto rows = m_rows.constFind(holder);
    if (!holder || rows == m_rows.cend())
        return {};
    for (qsizetype row = 0; row < rows->size(); ++row) {
        if (rows->at(row).get() == node)
            return createIndex(int(row), 0, const_cast<QVDiskUsageFileNode *>(node));
    }
    return {};
}

QModelIndex QVDiskUsageTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    QVDiskUsageFileNode *node = parent.isValid() ? static_cast<QVDiskUsageFileNode *>(parent.internalPointer())
                                                 : m_root.get();
    const auto &rows = rowsOf(node);
    if (row >= rows.size())
        return {};
    return createIndex(row, 0, rows.at(row).get());
}

QModelIndex QVDiskUsageTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    QVDiskUsageFileNode *holder = m_shownParent.value(static_cast<QVDiskUsageFileNode *>(child.internalPointer()));
    return !holder || holder == m_root.get() ? QModelIndex() : indexForNode(holder);
}

int QVDiskUsageTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    QVDiskUsageFileNode *node = parent.isValid() ? static_cast<QVDiskUsageFileNode *>(parent.internalPointer())
                                                 : m_root.get();
    return int(rowsOf(node).size());
}

int QVDiskUsageTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool QVDiskUsageTreeModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_root && !rowsOf(m_root.get()).isEmpty();
    // A folder is never shown as a leaf, even while it has no rows yet.
    return !isLeaf(static_cast<QVDiskUsageFileNode *>(parent.internalPointer()));
}

QVariant QVDiskUsageTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    auto *node = static_cast<QVDiskUsageFileNode *>(index.internalPointer());
    switch (role) {
    case Qt::DisplayRole:
        return node->name();
    case Qt::CheckStateRole: {
        const qint64 state = node->checkState();
        // A state other than 1 or 0, such as -1 for a folder with mixed children, shows as
        // partially checked.
        return state == 1 ? Qt::Checked : state == 0 ? Qt::Unchecked : Qt::PartiallyChecked;
    }
    case NodeRole:
        return QVariant::fromValue(static_cast<void *>(node));
    case SizeRole:
        return QVariant::fromValue(node->size());
    case ScanningStateRole:
        return node->scaningState();
    case PathRole:
        return node->path();
    default:
        return {};
    }
}

Qt::ItemFlags QVDiskUsageTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (isLeaf(static_cast<QVDiskUsageFileNode *>(index.internalPointer())))
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

void QVDiskUsageTreeModel::forget(QVDiskUsageFileNode *node)
{
    m_leaf.remove(node);
    const auto found = m_rows.find(node);
    if (found == m_rows.end())
        return;
    // The copy keeps the child nodes alive for the recursion below, after the hash has let go of
    // them.
    const QList<QVDiskUsageFileNode::Ptr> rows = *found;
    m_rows.erase(found);
    for (const auto &row : rows) {
        // A row may by now be recorded under another folder, and that record must stay.
        if (m_shownParent.value(row.get()) == node)
            m_shownParent.remove(row.get());
        forget(row.get());
    }
}

void QVDiskUsageTreeModel::syncRows(QVDiskUsageFileNode *node)
{
    if (!m_rows.contains(node))
        return; // never shown: read when first asked
    const QModelIndex parentIndex = node == m_root.get() ? QModelIndex() : indexForNode(node);
    // A folder that is no longer among its parent's rows has no index to report changes under, so
    // its list and those below it are dropped.
    if (node != m_root.get() && !parentIndex.isValid()) {
        forget(node);
        return;
    }
    tw::syncShownRows(*this, node, parentIndex,
                      isLeaf(node) ? QList<QVDiskUsageFileNode::Ptr>() : node->childObjects());
}

int QVDiskUsageTreeModel::reloadNodes(const QList<QVDiskUsageFileNode *> &nodes)
{
    const QVDiskUsageFileNode::Ptr root = m_rootProvider ? m_rootProvider() : nullptr;
    if (root != m_root) {
        // The caches hold raw pointers into the old tree, so they are cleared within the reset.
        // The given nodes may belong to that tree too and are not touched.
        beginResetModel();
        m_rows.clear();
        m_shownParent.clear();
        m_leaf.clear();
        m_root = root;
        endResetModel();
        return 1;
    }
    int count = 0;
    if (m_root) {
        syncRows(m_root.get());
        ++count;
    }
    for (QVDiskUsageFileNode *node : nodes) {
        if (!node || node == m_root.get())
            continue;
        ++count; // a column, whether its list was shown yet or not
        // Syncing one folder can forget another in the list; this lookup by address skips it
        // without reading the node. With the root and two other folders given, the answer is 3
        // even if one was never shown.
        if (m_rows.contains(node))
            syncRows(node);
    }
    refreshRows();
    return count;
}

void QVDiskUsageTreeModel::reloadAll()
{
    reloadNodes(m_rows.keys());
}

void QVDiskUsageTreeModel::refreshRows()
{
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        // An empty list has no first and last row to name; three rows are reported as 0 to 2.
        if (it->isEmpty())
            continue;
        const QModelIndex parentIndex = it.key() == m_root.get() ? QModelIndex() : indexForNode(it.key());
        if (it.key() != m_root.get() && !parentIndex.isValid())
            continue;
        emit dataChanged(index(0, 0, parentIndex), index(int(it->size()) - 1, 0, parentIndex));
    }
}
