/*
 * Keeps the rows in one list and tells the attached views about changes. setRows() and appendRow()
 * notify by themselves, while rows edited in place need a reload() afterwards.
 */
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceTaskRowsModel.h"

int OPXMaintenanceTaskRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant OPXMaintenanceTaskRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const OPXTaskUIObject &row = m_rows.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return row.shortTitle;
    if (role == Qt::ToolTipRole)
        return row.fullTitle;
    return {};
}

void OPXMaintenanceTaskRowsModel::setRows(QList<OPXTaskUIObject> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void OPXMaintenanceTaskRowsModel::appendRow(OPXTaskUIObject row)
{
    // First and last are both the old size, as one row is added: with 3 rows it becomes row 3.
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size()));
    m_rows.append(std::move(row));
    endInsertRows();
}

void OPXMaintenanceTaskRowsModel::reload()
{
    // An empty list has no valid first or last index to report.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

const OPXTaskUIObject *OPXMaintenanceTaskRowsModel::rowAt(const QModelIndex &index)
{
    // The cast also yields nullptr for an invalid index, which has no model. The returned pointer
    // holds only until the list changes.
    const auto *model = qobject_cast<const OPXMaintenanceTaskRowsModel *>(index.model());
    if (!model || index.row() < 0 || index.row() >= model->m_rows.size())
        return nullptr;
    return &model->m_rows.at(index.row());
}
