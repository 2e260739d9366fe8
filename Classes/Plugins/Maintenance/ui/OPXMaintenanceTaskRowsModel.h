#pragma once
// The rows (OPXTaskUIObject) of the task list or of a run, as a one-column
// list model; the display text is the row's short title. The cells read the
// whole row through rowAt(). Main thread.

#include "Classes/Plugins/Maintenance/OPXTaskUIObject.h"

#include <QAbstractListModel>

class OPXMaintenanceTaskRowsModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void setRows(QList<OPXTaskUIObject> rows);
    void appendRow(OPXTaskUIObject row);
    QList<OPXTaskUIObject> &rows() { return m_rows; }
    const QList<OPXTaskUIObject> &rows() const { return m_rows; }
    // Every row changed (the table reloads).
    void reload();

    // The row an index of such a model stands for, or nullptr.
    static const OPXTaskUIObject *rowAt(const QModelIndex &index);

private:
    QList<OPXTaskUIObject> m_rows;
};
