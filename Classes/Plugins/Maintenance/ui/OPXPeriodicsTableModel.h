#pragma once
// The periodic-scripts panel's rows as a table: column 0 the check box
// (the row's selectionState, editable), 1 the icon, 2 the name cell
// (OPXTwoLineCell), 3 the state image of the last check, 4 the "Fix now"
// link (OPXFixNowButtonCell). Every column answers the row object under
// OPXTwoLineCell::RowRole. Follows the task's rowsChanged. Main thread.

#include <QAbstractTableModel>
#include <QPointer>

class OPXAllPeriodics;

class OPXPeriodicsTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { CheckColumn, IconColumn, NameColumn, StateColumn, FixNowColumn, ColumnCount };

    explicit OPXPeriodicsTableModel(OPXAllPeriodics *task, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Every cell changed (the table reloads).
    void reload();

private:
    QPointer<OPXAllPeriodics> m_task;
};
