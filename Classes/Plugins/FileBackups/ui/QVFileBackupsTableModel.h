#pragma once
// The table of restore points: one row per unit of the storage's list, with
// its check mark (the unit's selectionState), its owner's icon and name, its
// creation date and its size. A damaged unit (its restore was refused, see
// QVFilesBackupUnit::isDamaged) says so beside its name. Follows the storage's change signals (queued
// to this object's thread). A unit being restored or deleted shows without a
// check box. Main thread.

#include "core/Backups/QVFilesBackupUnit.h"

#include <QAbstractTableModel>
#include <functional>

class QVFileBackupsStorage;

class QVFileBackupsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { CheckColumn = 0, NameColumn, DateColumn, SizeColumn, ColumnCount };
    static constexpr int kUnitRole = Qt::UserRole + 1;

    explicit QVFileBackupsTableModel(QVFileBackupsStorage *storage, QObject *parent = nullptr);

    // Answers whether a unit is busy (no check box).
    void setBusyTest(std::function<bool(const QVFilesBackupUnitPtr &)> test) { m_busy = std::move(test); }

    // What a unit holds, one line per item with its size (and whether it is
    // damaged or was left by a restore): the rows' tooltip, and what a double
    // click shows.
    static QString contentsDescription(const QVFilesBackupUnitPtr &unit);

    void reload();
    // Follows another storage (once; null before).
    void setStorage(QVFileBackupsStorage *storage);
    QVFilesBackupUnitPtr unitAtRow(int row) const;
    QList<QVFilesBackupUnitPtr> units() const { return m_units; }
    // The column's identifier, which is also the string-table key of its title.
    static QString columnIdentifier(int column);
    // Rows changed by means other than the model (selection states).
    void refreshCheckMarks();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // A row's check box was changed by the user.
    void checkMarkChanged();

private:
    bool isBusy(const QVFilesBackupUnitPtr &unit) const { return m_busy && m_busy(unit); }

    QVFileBackupsStorage *m_storage = nullptr;
    QList<QVFilesBackupUnitPtr> m_units;
    std::function<bool(const QVFilesBackupUnitPtr &)> m_busy;
};
