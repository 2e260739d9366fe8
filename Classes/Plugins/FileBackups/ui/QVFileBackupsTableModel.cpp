/*
 * Presents a snapshot of the storage's restore points to a Qt view. reload() copies the storage's
 * list into m_units; the row-based methods then look a row up with unitAtRow() and get null for a
 * row outside that copy. Check marks are not kept here: setData() writes them into the unit and
 * data() reads them back, so code that changes a unit directly has to call refreshCheckMarks().
 * The busy test takes the check box away in data(), setData() and flags() alike.
 */
#include "Classes/Plugins/FileBackups/ui/QVFileBackupsTableModel.h"

#include "Common/LUNByteCountFormatter.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/StringTable.h"
#include "core/Backups/QVFileBackupsStorage.h"

#include <QIcon>
#include <QLocale>

namespace {
QIcon ownerIcon(const QString &image)
{
    if (image.isEmpty())
        return QIcon::fromTheme(QStringLiteral("document-revert"));
    const tw::Bundle bundle = tw::Bundle::mainBundle();
    // A png wins over an svg of the same name; with neither in the bundle the theme icon below is
    // used.
    for (const auto &type : {QStringLiteral("png"), QStringLiteral("svg")}) {
        const QString path = bundle.pathForResource(image, type);
        if (!path.isEmpty())
            return QIcon(path);
    }
    return QIcon::fromTheme(QStringLiteral("document-revert"));
}
} // namespace

QVFileBackupsTableModel::QVFileBackupsTableModel(QVFileBackupsStorage *storage, QObject *parent)
    : QAbstractTableModel(parent)
{
    setStorage(storage);
}

void QVFileBackupsTableModel::setStorage(QVFileBackupsStorage *storage)
{
    // Only the first non-null storage is taken. Later calls, and calls with null, merely reload,
    // so the signals below are connected once and never from a null sender.
    if (m_storage || !storage) {
        reload();
        return;
    }
    m_storage = storage;
    {
        // Queued, so a signal emitted in a worker thread resets the model later from this object's
        // event loop, not in the middle of the storage's change.
        connect(m_storage, &QVFileBackupsStorage::backupUnitAdded, this, &QVFileBackupsTableModel::reload,
                Qt::QueuedConnection);
        connect(m_storage, &QVFileBackupsStorage::backupUnitRemoved, this, &QVFileBackupsTableModel::reload,
                Qt::QueuedConnection);
        connect(m_storage, &QVFileBackupsStorage::backupsListReset, this, &QVFileBackupsTableModel::reload,
                Qt::QueuedConnection);
    }
    reload();
}

void QVFileBackupsTableModel::reload()
{
    // The list is swapped between the two reset calls, because views must drop their old indexes
    // before the row count changes.
    beginResetModel();
    m_units = m_storage ? m_storage->backupsList() : QList<QVFilesBackupUnitPtr>();
    endResetModel();
}

QVFilesBackupUnitPtr QVFileBackupsTableModel::unitAtRow(int row) const
{
    // An invalid index has row -1 and so ends here as null too.
    return row >= 0 && row < m_units.size() ? m_units.at(row) : nullptr;
}

QString QVFileBackupsTableModel::columnIdentifier(int column)
{
    switch (column) {
    case NameColumn:
        return QStringLiteral("Restore point");
    case DateColumn:
        return QStringLiteral("Date");
    case SizeColumn:
        return QStringLiteral("Size");
    // CheckColumn ends here as well, which leaves its header without a title.
    default:
        return {};
    }
}

void QVFileBackupsTableModel::refreshCheckMarks()
{
    // With no rows the last row would be -1 and the index invalid; with three units the range runs
    // from row 0 to 2.
    if (!m_units.isEmpty())
        emit dataChanged(index(0, CheckColumn), index(int(m_units.size()) - 1, CheckColumn), {Qt::CheckStateRole});
}

int QVFileBackupsTableModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat, so a cell has no child rows.
    return parent.isValid() ? 0 : int(m_units.size());
}

int QVFileBackupsTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString QVFileBackupsTableModel::contentsDescription(const QVFilesBackupUnitPtr &unit)
{
    // The unit must not be null; data() has checked that before it calls.
    const auto records = unit->descriptionsFilesForBackup();
    QStringList originals = records.keys();
    originals.sort();
    const QStringList left = unit->itemsLeftByRestore();
    const QStringList damaged = unit->damagedItems();
    QStringList lines{tw::stringWithFormat(tw::localizedString(QStringLiteral("This restore point holds %@ item(s):")),
                                           {QString::number(originals.size())})};
    for (const QString &original : std::as_const(originals)) {
        QString line = original + QStringLiteral(" — ")
            + LUNByteCountFormatter::stringFromByteCount(qint64(records.value(original)->fileSizeInBytes), 0);
        // Damage is tested first, so an item in both lists is marked only as damaged.
        if (damaged.contains(original))
            line += QStringLiteral(" (") + tw::localizedString(QStringLiteral("damaged")) + QLatin1Char(')');
        else if (left.contains(original))
            line += QStringLiteral(" (") + tw::localizedString(QStringLiteral("left by a restore")) + QLatin1Char(')');
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

QVariant QVFileBackupsTableModel::data(const QModelIndex &index, int role) const
{
    const QVFilesBackupUnitPtr unit = unitAtRow(index.row());
    if (!unit)
        return {};
    // The raw pointer shares no ownership: it stays valid only while something, such as m_units,
    // holds the unit.
    if (role == kUnitRole)
        return QVariant::fromValue(static_cast<void *>(unit.get()));
    // The check column falls through to the switch and gets no tooltip.
    if (role == Qt::ToolTipRole && index.column() != CheckColumn) {
        const QString contents = contentsDescription(unit);
        if (QVFilesBackupUnit::isDamaged(unit))
            return tw::localizedString(QStringLiteral(
                       "Some items of this restore point do not match what was set aside; they cannot be restored, "
                       "only deleted."))
                + QStringLiteral("\n\n") + contents;
        return contents;
    }
    switch (index.column()) {
    case CheckColumn:
        // A busy unit gives an invalid value here, and a view draws no check box for it.
        if (role == Qt::CheckStateRole && !isBusy(unit))
            return unit->selectionState() == 1 ? Qt::Checked : Qt::Unchecked;
        break;
    case NameColumn:
        if (role == Qt::DisplayRole && QVFilesBackupUnit::isDamaged(unit))
            return unit->pluginOwnerName() + QStringLiteral(" — ") + tw::localizedString(QStringLiteral("damaged"));
        if (role == Qt::DisplayRole)
            return unit->pluginOwnerName();
        if (role == Qt::DecorationRole)
            return ownerIcon(unit->pluginOwnerIconName());
        break;
    case DateColumn:
        if (role == Qt::DisplayRole)
            return QLocale().toString(unit->creationDate().toLocalTime(), QLocale::ShortFormat);
        break;
    case SizeColumn:
        if (role == Qt::DisplayRole)
            return LUNByteCountFormatter::stringFromByteCount(unit->totalBackupSizeInBytes(), 0);
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    default:
        break;
    }
    return {};
}

bool QVFileBackupsTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const QVFilesBackupUnitPtr unit = unitAtRow(index.row());
    if (!unit || index.column() != CheckColumn || role != Qt::CheckStateRole || isBusy(unit))
        return false;
    // Qt::Checked is 2, so a partial check (1) is stored as 0, the same as unchecked.
    unit->setSelectionState(value.toInt() == Qt::Checked ? 1 : 0);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit checkMarkChanged();
    return true;
}

Qt::ItemFlags QVFileBackupsTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    const QVFilesBackupUnitPtr unit = unitAtRow(index.row());
    if (unit && index.column() == CheckColumn && !isBusy(unit))
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant QVFileBackupsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        const QString key = columnIdentifier(section);
        return key.isEmpty() ? QString() : tw::localizedString(key);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}
