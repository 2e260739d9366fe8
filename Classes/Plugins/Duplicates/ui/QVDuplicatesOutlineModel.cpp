/*
 * Serves the duplicate groups to a view as a two-level tree: heads on top, members below. The code
 * keeps the heads in delivery order in m_content, and derives from it m_arranged, the filtered
 * rows by descending size, and m_headRows, the row of each shown head. The three must agree, so
 * whatever changes content, filter or order calls arrange() inside a model reset, and removeHead()
 * repairs the rows itself. An index carries a null internal pointer for a head and the head's raw
 * pointer for a member, which is how parent(), rowCount() and itemForIndex() tell the two levels
 * apart.
 */
#include "QVDuplicatesOutlineModel.h"

#include "Common/LUNByteCountFormatter.h"
#include "Platform/Foundation/StringTable.h"

#include <QFileInfo>
#include <QMimeDatabase>

#include <algorithm>

namespace {

// A state other than Checked or Mixed shows as an empty box.
Qt::CheckState qtState(qint64 state)
{
    return state == QVDuplicateItem::Checked ? Qt::Checked
         : state == QVDuplicateItem::Mixed   ? Qt::PartiallyChecked
                                             : Qt::Unchecked;
}

} // namespace

QVDuplicatesOutlineModel::QVDuplicatesOutlineModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

// The order must follow the Column enum, because headerData() uses the section number as the
// position in this list.
QStringList QVDuplicatesOutlineModel::columnIdentifiers()
{
    return {QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Location")};
}

void QVDuplicatesOutlineModel::setContent(const QVDuplicateItem::List &heads)
{
    beginResetModel();
    m_content = heads;
    arrange();
    endResetModel();
}

// The early return avoids a pointless reset, which would make a tree view drop its selection and
// expanded rows.
void QVDuplicatesOutlineModel::appendHeads(const QVDuplicateItem::List &heads)
{
    if (heads.isEmpty())
        return;
    beginResetModel();
    m_content.append(heads);
    arrange();
    endResetModel();
}

// A head hidden by the filter has no row, so it leaves m_content without any row signal. For a
// shown head the row number is copied out before m_headRows is cleared, since the iterator dies
// with the old entries. Every head below moves up one row, so the whole map is rebuilt before
// endRemoveRows() lets views ask again.
void QVDuplicatesOutlineModel::removeHead(const QVDuplicateItem::Ptr &head)
{
    const auto row = m_headRows.constFind(head.get());
    m_content.removeIf([&head](const QVDuplicateItem::Ptr &item) { return item.get() == head.get(); });
    if (row == m_headRows.constEnd())
        return;
    const int at = *row;
    beginRemoveRows({}, at, at);
    m_arranged.removeAt(at);
    m_headRows.clear();
    for (int i = 0; i < m_arranged.size(); ++i)
        m_headRows.insert(m_arranged.at(i).get(), i);
    endRemoveRows();
}

// The member's row is looked up before the removal, as it can't be found afterwards, and the begin
// and end calls share one condition so that they stay paired. A group hidden by the filter changes
// without signals. The rows are not sorted again here: a head that shrank from 300 to 200 keeps
// its place above one of 250 until reload() or another arrange().
void QVDuplicatesOutlineModel::removeMember(const QVDuplicateItem::Ptr &member)
{
    const QVDuplicateItem::Ptr head = member ? member->parent() : nullptr;
    if (!head)
        return;
    const QModelIndex headIndex = indexForItem(head);
    const int row = int(head->childObjects().indexOf(member));
    if (headIndex.isValid() && row >= 0)
        beginRemoveRows(headIndex, row, row);
    // Sizes are unsigned, so the difference stops at 0 instead of wrapping: 300 less 100 gives
    // 200, but 50 less 100 gives 0.
    head->setSize(head->size() >= member->size() ? head->size() - member->size() : 0);
    head->removeChild(member);
    if (headIndex.isValid() && row >= 0) {
        endRemoveRows();
        emit dataChanged(headIndex, headIndex.siblingAtColumn(ColumnCount - 1));
    }
}

// A full reset, because the members were swapped without row signals; arranging again also matters
// since member paths count for the filter.
void QVDuplicatesOutlineModel::membersDidChange()
{
    beginResetModel();
    arrange();
    endResetModel();
}

void QVDuplicatesOutlineModel::setFilterText(const QString &text)
{
    if (text == m_filter)
        return;
    beginResetModel();
    m_filter = text;
    arrange();
    endResetModel();
}

// Sorts a copy of the shown rows and compares. With sizes 300, 200, 100, a drop of the second to
// 150 keeps the order and only announces changed data, so selection and expanded rows survive; a
// drop to 50 changes the order and resets the model. The filter is applied again only in the
// second case.
void QVDuplicatesOutlineModel::reload()
{
    // Sizes may have changed: rows move only when their order does.
    QVDuplicateItem::List before = m_arranged;
    QVDuplicateItem::List after = before;
    std::stable_sort(after.begin(), after.end(), [](const auto &a, const auto &b) { return a->size() > b->size(); });
    if (after != before) {
        beginResetModel();
        arrange();
        endResetModel();
        return;
    }
    if (m_arranged.isEmpty())
        return;
    emit dataChanged(index(0, 0), index(int(m_arranged.size()) - 1, ColumnCount - 1));
    // One dataChanged covers rows under a single parent, so the members of each head need a signal
    // of their own.
    for (int row = 0; row < m_arranged.size(); ++row) {
        const QModelIndex head = index(row, 0);
        const int members = rowCount(head);
        if (members > 0)
            emit dataChanged(index(0, 0, head), index(members - 1, ColumnCount - 1, head));
    }
}

// A head without members yet can match by its name only. A match on one member's path shows the
// whole group, as rowCount() counts all members.
bool QVDuplicatesOutlineModel::passesFilter(const QVDuplicateItem::Ptr &head) const
{
    if (m_filter.isEmpty() || head->name().contains(m_filter, Qt::CaseInsensitive))
        return true;
    const QVDuplicateItem::List members = head->childObjects();
    return std::any_of(members.cbegin(), members.cend(),
                       [this](const auto &member) { return member->path().contains(m_filter, Qt::CaseInsensitive); });
}

// Must run between beginResetModel() and endResetModel(), as rows may appear, vanish or move.
// Starting from m_content keeps heads of equal size in delivery order.
void QVDuplicatesOutlineModel::arrange()
{
    m_arranged.clear();
    for (const auto &head : std::as_const(m_content)) {
        if (passesFilter(head))
            m_arranged.append(head);
    }
    std::stable_sort(m_arranged.begin(), m_arranged.end(),
                     [](const auto &a, const auto &b) { return a->size() > b->size(); });
    m_headRows.clear();
    for (int i = 0; i < m_arranged.size(); ++i)
        m_headRows.insert(m_arranged.at(i).get(), i);
}

QVDuplicateItem::Ptr QVDuplicatesOutlineModel::itemForIndex(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    if (!index.internalPointer())
        return m_arranged.value(index.row());
    // The pointer serves only as a lookup key and is not dereferenced, so an index kept from a
    // head no longer shown yields null.
    auto *head = static_cast<QVDuplicateItem *>(index.internalPointer());
    const auto row = m_headRows.constFind(head);
    if (row == m_headRows.constEnd())
        return nullptr;
    return m_arranged.at(*row)->childObjects().value(index.row());
}

// Invalid for a null item, for a head the filter hides and for members of such a head.
QModelIndex QVDuplicatesOutlineModel::indexForItem(const QVDuplicateItem::Ptr &item, int column) const
{
    if (!item)
        return {};
    if (item->isParent()) {
        const auto row = m_headRows.constFind(item.get());
        return row == m_headRows.constEnd() ? QModelIndex() : index(*row, column);
    }
    const auto head = item->parent();
    const QModelIndex headIndex = indexForItem(head);
    if (!headIndex.isValid())
        return {};
    const int row = int(head->childObjects().indexOf(item));
    return row < 0 ? QModelIndex() : index(row, column, headIndex);
}

QModelIndex QVDuplicatesOutlineModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    if (!parent.isValid())
        return row < m_arranged.size() ? createIndex(row, column, nullptr) : QModelIndex();
    if (parent.internalPointer())
        return {}; // members have no rows below them
    const auto head = m_arranged.value(parent.row());
    if (!head || row >= head->childObjects().size())
        return {};
    // The member's index stores its head, not the member itself; parent() needs nothing more to
    // find the way up.
    return createIndex(row, column, head.get());
}

QModelIndex QVDuplicatesOutlineModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || !child.internalPointer())
        return {};
    // The head's current row is looked up rather than stored, so it stays right after heads above
    // it were removed. Column 0 is used because only that column has children.
    const auto row = m_headRows.constFind(static_cast<QVDuplicateItem *>(child.internalPointer()));
    return row == m_headRows.constEnd() ? QModelIndex() : createIndex(*row, 0, nullptr);
}

int QVDuplicatesOutlineModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_arranged.size());
    if (parent.internalPointer() || parent.column() != 0)
        return 0;
    const auto head = m_arranged.value(parent.row());
    return head ? int(head->childObjects().size()) : 0;
}

int QVDuplicatesOutlineModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

// MatchExtension decides by the file name alone, so drawing a row doesn't read the file. Icons are
// cached per type, and the theme lookup falls back from the type's own icon to its generic one,
// then to a plain text icon.
QIcon QVDuplicatesOutlineModel::iconForPath(const QString &path) const
{
    static QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    const auto cached = m_icons.constFind(type.name());
    if (cached != m_icons.constEnd())
        return *cached;
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(),
                                                                    QIcon::fromTheme(QStringLiteral("text-x-generic"))));
    m_icons.insert(type.name(), icon);
    return icon;
}

QVariant QVDuplicatesOutlineModel::data(const QModelIndex &index, int role) const
{
    const auto item = itemForIndex(index);
    if (!item)
        return {};
    switch (index.column()) {
    case NameColumn:
        if (role == Qt::DisplayRole)
            return item->name();
        if (role == Qt::CheckStateRole)
            return qtState(item->checkState());
        if (role == Qt::DecorationRole)
            return iconForPath(item->path());
        if (role == Qt::ToolTipRole)
            return item->path();
        break;
    case SizeColumn:
        if (role == Qt::DisplayRole)
            return LUNByteCountFormatter::stringFromByteCount(qint64(item->size()), 0);
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    // Heads leave this column empty, since the copies of a group may lie in different folders.
    case FolderColumn:
        if (role == Qt::DisplayRole && !item->isParent())
            return QFileInfo(item->path()).path();
        break;
    default:
        break;
    }
    return {};
}

// Only the check box in the name column can be edited. The item applies the state to its group, so
// the head and all its members are announced, whichever of them was clicked. checkStateEdited()
// comes last, when views have already been told of the new states.
bool QVDuplicatesOutlineModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const auto item = itemForIndex(index);
    if (!item || role != Qt::CheckStateRole || index.column() != NameColumn)
        return false;
    const auto state = Qt::CheckState(value.toInt());
    item->setCheckState(state == Qt::Checked ? QVDuplicateItem::Checked
                        : state == Qt::PartiallyChecked ? QVDuplicateItem::Mixed
                                                        : QVDuplicateItem::Unchecked);
    // The whole group may have changed.
    const auto head = item->isParent() ? item : item->parent();
    const QModelIndex headIndex = indexForItem(head);
    if (headIndex.isValid()) {
        emit dataChanged(headIndex, headIndex.siblingAtColumn(ColumnCount - 1));
        const int members = rowCount(headIndex);
        if (members > 0)
            emit dataChanged(this->index(0, 0, headIndex), this->index(members - 1, ColumnCount - 1, headIndex));
    }
    emit checkStateEdited();
    return true;
}

Qt::ItemFlags QVDuplicatesOutlineModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == NameColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant QVDuplicatesOutlineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return tw::localizedString(columnIdentifiers().at(section));
    return {};
}
