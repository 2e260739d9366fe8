#pragma once
// The reload step the lazily read tree models share (the uninstaller's and
// Disk Usage's column browsers): a model keeps, per node, the list of child
// rows it has shown, and on a reload brings that list to the node's current
// children with the item-model edits a view can follow:
//   - rows that are gone are removed, last first, so earlier row numbers hold;
//   - rows that stay but changed order (a sort) move in one layout change, and
//     persistent indexes (a browser's open columns) follow them;
//   - new rows are inserted where the current list has them.
// Rows are told apart by node identity, never by value.
//
// The model grants this function access (friend) and has:
//   QHash<Node *, QList<std::shared_ptr<Node>>> m_rows;   rows shown per node
//   QHash<const Node *, Node *> m_shownParent;            row → the node listing it
//   void forget(Node *);                                  drops what it keeps below a node
//   QModelIndex indexForNode(const Node *) const;
// `node` must have an entry in m_rows and `parentIndex` must be its index
// (invalid for the root). Main thread only, as the models.

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QPersistentModelIndex>
#include <QSet>

#include <memory>

namespace tw {

template <typename Model, typename Node>
void syncShownRows(Model &model, Node *node, const QModelIndex &parentIndex, const QList<std::shared_ptr<Node>> &wanted)
{
    QSet<const Node *> wantedSet;
    wantedSet.reserve(wanted.size());
    for (const auto &row : wanted)
        wantedSet.insert(row.get());

    // m_rows[node] is looked up again after every edit: forget() erases
    // entries, which may move the others.
    for (qsizetype row = model.m_rows[node].size() - 1; row >= 0; --row) {
        const std::shared_ptr<Node> shown = model.m_rows[node].at(row);
        if (wantedSet.contains(shown.get()))
            continue;
        model.beginRemoveRows(parentIndex, int(row), int(row));
        model.m_rows[node].removeAt(row);
        if (model.m_shownParent.value(shown.get()) == node)
            model.m_shownParent.remove(shown.get());
        model.forget(shown.get());
        model.endRemoveRows();
    }

    QSet<const Node *> shownSet;
    for (const auto &row : std::as_const(model.m_rows[node]))
        shownSet.insert(row.get());
    QList<std::shared_ptr<Node>> reordered;
    for (const auto &row : wanted) {
        if (shownSet.contains(row.get()))
            reordered.append(row);
    }
    if (reordered != model.m_rows[node]) {
        emit model.layoutAboutToBeChanged({QPersistentModelIndex(parentIndex)}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList persistent = model.persistentIndexList();
        model.m_rows[node] = reordered;
        for (const QModelIndex &old : persistent) {
            auto *shownNode = static_cast<Node *>(old.internalPointer());
            if (model.m_shownParent.value(shownNode) == node)
                model.changePersistentIndex(old, model.indexForNode(shownNode));
        }
        emit model.layoutChanged({QPersistentModelIndex(parentIndex)}, QAbstractItemModel::VerticalSortHint);
    }

    // After the reorder the shown rows are in the current list's order, so
    // walking that list inserts each new row at its place.
    for (qsizetype row = 0; row < wanted.size(); ++row) {
        const auto &shown = model.m_rows[node];
        if (row < shown.size() && shown.at(row) == wanted.at(row))
            continue;
        model.beginInsertRows(parentIndex, int(row), int(row));
        model.m_rows[node].insert(row, wanted.at(row));
        model.m_shownParent.insert(wanted.at(row).get(), node);
        model.endInsertRows();
    }
}

} // namespace tw
