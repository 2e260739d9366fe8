#pragma once
// The shredder's tables: a model over an OPXShredderArrayController showing
// any subset of the columns "Check", "Icon", "Title", "Path", "Kind", "Size",
// "Reason", "Progress" (headers are the localised identifiers), and the
// table view that shows it with the check and icon columns at a fixed width.
// A row's check box can be turned on only when the row allows checking;
// `checkToggled` follows every change made in the table. Main thread.

#include "Classes/Plugins/Shredder/OPXShredderArrayController.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>
#include <QTableView>

class OPXShredderTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    OPXShredderTableModel(OPXShredderArrayController *controller, QStringList columns, QObject *parent = nullptr);

    QStringList columns() const { return m_columns; }
    int columnWithID(const QString &identifier) const { return int(m_columns.indexOf(identifier)); }
    OPXShredderArrayController::ShredderItem itemAtRow(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Rows changed in place (progress, state, size).
    void refresh();

signals:
    void checkToggled();

private:
    QPointer<OPXShredderArrayController> m_controller;
    QStringList m_columns;
    QList<OPXArrayController::Item> m_rows;
};

class OPXShredderPluginTableView : public QTableView {
    Q_OBJECT
public:
    explicit OPXShredderPluginTableView(QWidget *parent = nullptr);

    // Shows the model and fixes the widths of the check and icon columns.
    void setShredderModel(OPXShredderTableModel *model);
    void setColumnWidth();
    int widthForColumn(int column) const;
    int minWidthForColumn(int column) const;
};
