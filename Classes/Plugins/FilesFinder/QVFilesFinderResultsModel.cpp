/*
 * Holds search results as a flat table kept in two lists: the full content, and the rows shown,
 * which are the items passing the text filter, largest first. Replacing the content or the filter
 * rebuilds the rows, while adding or removing items updates both lists in place with row signals.
 * Check marks live in the shared items, so they outlast filtering. The total size covers the full
 * content, but the operations on checks cover only the rows shown.
 */
#include "Classes/Plugins/FilesFinder/QVFilesFinderResultsModel.h"

#include "Common/LUNByteCountFormatter.h"
#include "Platform/Foundation/StringTable.h"

#include <algorithm>

// These identifiers also serve as the string table keys for the header titles.
QString QVFilesFinderResultsModel::identifierForColumn(int column)
{
    switch (column) {
    case CheckColumn: return QStringLiteral("check");
    case NameColumn: return QStringLiteral("name");
    case SizeColumn: return QStringLiteral("size");
    case PathColumn: return QStringLiteral("path");
    default: return {};
    }
}

namespace {

// Folded for a search that ignores case and diacritics.
QString folded(const QString &text)
{
    QString result;
    // Decomposition splits an accented letter into its base letter and a combining mark, which the
    // loop drops: "Café" and "CAFE" both end as "cafe".
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    result.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            result.append(c);
    }
    return result.toCaseFolded();
}

} // namespace

void QVFilesFinderResultsModel::setContent(const Items &items)
{
    m_content = items;
    rearrange();
}

void QVFilesFinderResultsModel::setFilterText(const QString &text)
{
    m_filterText = text;
    rearrange();
}

void QVFilesFinderResultsModel::rearrange()
{
    beginResetModel();
    m_items.clear();
    // The needle is folded once for the whole pass. A filter of blanks alone trims to empty and
    // lets everything through.
    const QString needle = folded(m_filterText.trimmed());
    for (const auto &item : m_content) {
        if (passesFilter(*item, needle))
            m_items.append(item);
    }
    // Stable, so files of equal size keep their order in the content.
    std::stable_sort(m_items.begin(), m_items.end(),
                     [](const OPXFilesFinderItem::Ptr &a, const OPXFilesFinderItem::Ptr &b) { return a->size() > b->size(); });
    endResetModel();
}

bool QVFilesFinderResultsModel::passesFilter(const OPXFilesFinderItem &item, const QString &needle) const
{
    // The needle must already be trimmed and folded; only the item's texts are folded here.
    return needle.isEmpty() || folded(item.name()).contains(needle) || folded(item.path()).contains(needle);
}

void QVFilesFinderResultsModel::addItem(const OPXFilesFinderItem::Ptr &item)
{
    // Added before the filter test, so a hidden item still counts in the total and appears once
    // the filter allows it.
    m_content.append(item);
    if (!passesFilter(*item, folded(m_filterText.trimmed())))
        return;
    // Relies on the rows being sorted by falling size. With sizes 90, 50, 50, 10 a new 50 goes to
    // row 3, after its equals, just where a full rebuild would put it.
    const auto at = std::upper_bound(m_items.begin(), m_items.end(), item,
                                     [](const OPXFilesFinderItem::Ptr &a, const OPXFilesFinderItem::Ptr &b) {
        return a->size() > b->size();
    });
    const int row = int(at - m_items.begin());
    beginInsertRows({}, row, row);
    m_items.insert(row, item);
    endInsertRows();
}

void QVFilesFinderResultsModel::removeItems(const Items &items)
{
    for (const auto &item : items) {
        m_content.removeOne(item);
        // Looked up afresh for each item, since earlier removals shift the rows. An item hidden by
        // the filter leaves the content without any row signal.
        const int row = int(m_items.indexOf(item));
        if (row < 0)
            continue;
        beginRemoveRows({}, row, row);
        m_items.removeAt(row);
        endRemoveRows();
    }
}

QVFilesFinderResultsModel::Items QVFilesFinderResultsModel::arrangedObjectsWithCheckState(qint64 state) const
{
    Items matching;
    for (const auto &item : m_items) {
        if (item->checkState() == state)
            matching.append(item);
    }
    return matching;
}

void QVFilesFinderResultsModel::setCheckStateOfArrangedObjects(qint64 state)
{
    // Items hidden by the filter keep their state.
    for (const auto &item : m_items)
        item->setCheckState(state);
    // With no rows the last row would be -1, which gives no valid index to report.
    if (!m_items.isEmpty())
        emit dataChanged(index(0, CheckColumn), index(int(m_items.size()) - 1, CheckColumn), {Qt::CheckStateRole});
}

OPXFilesFinderItem::Ptr QVFilesFinderResultsModel::itemAt(int row) const
{
    return row >= 0 && row < m_items.size() ? m_items.at(row) : nullptr;
}

quint64 QVFilesFinderResultsModel::totalSize() const
{
    quint64 total = 0;
    for (const auto &item : m_content)
        total += item->size();
    return total;
}

bool QVFilesFinderResultsModel::hasCheckedItems() const
{
    return std::any_of(m_items.begin(), m_items.end(),
                       [](const OPXFilesFinderItem::Ptr &item) { return item->checkState() == OPXQuickCleanupItem::Checked; });
}

int QVFilesFinderResultsModel::rowCount(const QModelIndex &parent) const
{
    // Items have no children, so a valid parent must report zero rows to keep the table flat.
    return parent.isValid() ? 0 : int(m_items.size());
}

int QVFilesFinderResultsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant QVFilesFinderResultsModel::data(const QModelIndex &index, int role) const
{
    // An invalid index has row -1, which itemAt turns into null.
    const auto item = itemAt(index.row());
    if (!item)
        return {};
    switch (index.column()) {
    case CheckColumn:
        // The box has two states: any state other than Checked is shown as unchecked.
        if (role == Qt::CheckStateRole)
            return item->checkState() == OPXQuickCleanupItem::Checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case NameColumn:
        return role == Qt::DisplayRole ? QVariant(item->name()) : QVariant();
    case SizeColumn:
        if (role == Qt::DisplayRole)
            return LUNByteCountFormatter::stringFromByteCount(qint64(item->size()), 0);
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case PathColumn:
        return role == Qt::DisplayRole || role == Qt::ToolTipRole ? QVariant(item->path()) : QVariant();
    default:
        return {};
    }
}

bool QVFilesFinderResultsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const auto item = itemAt(index.row());
    if (!item || index.column() != CheckColumn || role != Qt::CheckStateRole)
        return false;
    // The item is updated before the signals, so listeners that query the checks see the new
    // state. A partially checked value counts as unchecked.
    item->setCheckState(value.toInt() == Qt::Checked ? OPXQuickCleanupItem::Checked : OPXQuickCleanupItem::Unchecked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit checksChanged();
    return true;
}

QVariant QVFilesFinderResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The check column gets an empty title instead of a lookup of its identifier.
    if (section == CheckColumn)
        return QString();
    return tw::localizedString(identifierForColumn(section));
}

Qt::ItemFlags QVFilesFinderResultsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == CheckColumn)
        result |= Qt::ItemIsUserCheckable;
    return result;
}
