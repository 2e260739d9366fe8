/*
 * Shows the controller's profiles as a flat list, reading each cell from the live list and caching
 * no rows. The check mark is the one cell written through setData(); loading and editing go
 * through pressButton(), since Qt's model interface has no notion of a button press. A reload
 * resets the whole model. Once the controller is destroyed its QPointer is null and the table
 * reports no rows.
 */
#include "Classes/Plugins/Battery/QVProfilesTableModel.h"

#include "Platform/Foundation/StringTable.h"

QVProfilesTableModel::QVProfilesTableModel(QVAccountsProfileController *controller, QObject *parent)
    : QAbstractTableModel(parent)
    , m_controller(controller)
{
    connect(controller, &QVAccountsProfileController::profilesReloaded, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

QStringList QVProfilesTableModel::columnIdentifiers()
{
    return {QStringLiteral("CheckBox"), QStringLiteral("ProfileName"), QStringLiteral("Load"), QStringLiteral("Edit")};
}

int QVProfilesTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_controller ? 0 : int(m_controller->profileObjects().size());
}

int QVProfilesTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant QVProfilesTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
        return columnIdentifiers().at(section);
    return {};
}

QVariant QVProfilesTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_controller || index.row() >= rowCount())
        return {};
    const QVProfileObjectPtr &profile = m_controller->profileObjects().at(index.row());
    // Answered before the column switch so that a view can paint the whole row, not just one cell.
    if (role == IsLoadedRole)
        return profile->isLoaded();
    switch (index.column()) {
    case CheckBoxColumn:
        return role == Qt::CheckStateRole ? QVariant(profile->isChecked() ? Qt::Checked : Qt::Unchecked) : QVariant();
    case ProfileNameColumn:
        return role == Qt::DisplayRole ? QVariant(profile->profileName()) : QVariant();
    case LoadColumn:
        if (role == Qt::DisplayRole)
            return tw::localizedString(QStringLiteral("Load"));
        return role == ButtonEnabledRole ? QVariant(!profile->isLoaded()) : QVariant();
    case EditColumn:
        if (role == Qt::DisplayRole)
            return tw::localizedString(QStringLiteral("Edit"));
        return role == ButtonEnabledRole ? QVariant(true) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags QVProfilesTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == CheckBoxColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool QVProfilesTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || !m_controller || index.column() != CheckBoxColumn || role != Qt::CheckStateRole)
        return false;
    // Only the full Checked state, 2 in Qt, sets the mark; a partial state of 1 clears it.
    m_controller->profileObjects().at(index.row())->setIsChecked(value.toInt() == Qt::Checked);
    emit dataChanged(index, index);
    // Sent after the write, so the count of checked profiles already includes this row.
    emit removeButtonEnabledChanged(m_controller->hasCheckedProfiles());
    return true;
}

void QVProfilesTableModel::pressButton(int row, int column)
{
    if (row < 0 || !m_controller || row >= rowCount())
        return;
    // A copy of the shared pointer, not a reference into the list, keeps the profile alive should
    // the controller change the list during the call.
    const QVProfileObjectPtr profile = m_controller->profileObjects().at(row);
    // Other columns do nothing, so a view may forward each click without testing the column.
    if (column == LoadColumn)
        m_controller->changeCurrentProfileObject(profile);
    else if (column == EditColumn)
        emit editRequested(profile);
}
