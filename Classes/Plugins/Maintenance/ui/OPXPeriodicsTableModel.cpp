/*
 * Presents the task's row objects to a Qt view without copying them: each query reads the current
 * row through a guarded pointer to the task. Edits travel the other way, from setData() into the
 * row object. Signals from the task and its rows lead back to reload(), which tells the view to
 * read the cells again.
 */
#include "Classes/Plugins/Maintenance/ui/OPXPeriodicsTableModel.h"

#include "Classes/Plugins/Maintenance/OPXAllPeriodics.h"
#include "Classes/Plugins/Maintenance/OPXPeriodicUIObject.h"
#include "Classes/Plugins/Maintenance/ui/OPXTwoLineCell.h"
#include "core/ui/Controls/OPXNamedImage.h"

#include <QIcon>

OPXPeriodicsTableModel::OPXPeriodicsTableModel(OPXAllPeriodics *task, QObject *parent)
    : QAbstractTableModel(parent), m_task(task)
{
    connect(task, &OPXAllPeriodics::rowsChanged, this, &OPXPeriodicsTableModel::reload);
    // These connections cover the rows the task holds at construction.
    for (OPXPeriodicUIObject *row : task->rows())
        connect(row, &OPXPeriodicUIObject::selectionStateChanged, this, &OPXPeriodicsTableModel::reload);
}

int OPXPeriodicsTableModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat, so a valid parent has no children. Once the task is destroyed the pointer
    // is null and the table is empty.
    return parent.isValid() || !m_task ? 0 : int(m_task->rows().size());
}

int OPXPeriodicsTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant OPXPeriodicsTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_task || index.row() >= m_task->rows().size())
        return {};
    OPXPeriodicUIObject *row = m_task->rows().at(index.row());
    if (role == OPXTwoLineCell::RowRole)
        return QVariant::fromValue(row);
    switch (index.column()) {
    case CheckColumn:
        if (role == Qt::CheckStateRole)
            return row->selectionState() != 0 ? Qt::Checked : Qt::Unchecked;
        break;
    case IconColumn:
        if (role == Qt::DecorationRole) {
            const QPixmap image = OPXImageNamed(row->periodicImage());
            // Falls back to a theme icon when the named image can't be loaded.
            return image.isNull() ? QVariant(QIcon::fromTheme(QStringLiteral("x-office-calendar"))) : QVariant(image);
        }
        break;
    case NameColumn:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return row->periodicName();
        break;
    case StateColumn:
        // An empty image name leaves the cell blank; a name that can't be loaded gives a theme
        // icon chosen by the error state.
        if (role == Qt::DecorationRole && !row->daemonErrorSateImage().isEmpty()) {
            const QPixmap image = OPXImageNamed(row->daemonErrorSateImage());
            if (!image.isNull())
                return image;
            return QIcon::fromTheme(row->daemonInErrorState() ? QStringLiteral("dialog-warning")
                                                              : QStringLiteral("emblem-ok"));
        }
        break;
    // FixNowColumn lands here: it answers to RowRole alone.
    default:
        break;
    }
    return {};
}

bool OPXPeriodicsTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || !m_task || index.column() != CheckColumn || role != Qt::CheckStateRole)
        return false;
    // Qt::Checked is 2 and is stored as 1; unchecked (0) and partially checked (1) both become 0.
    // No dataChanged is emitted here, as the row's selectionStateChanged is what leads to
    // reload().
    m_task->rows().at(index.row())->setSelectionState(value.toInt() == Qt::Checked ? 1 : 0);
    return true;
}

Qt::ItemFlags OPXPeriodicsTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (index.column() == CheckColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

void OPXPeriodicsTableModel::reload()
{
    // An empty table has no last cell to name. With three rows the range runs from (0, 0) to (2,
    // 4).
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}
