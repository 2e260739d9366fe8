#pragma once
// The flat list of profiles: "CheckBox" (the check mark), "ProfileName",
// "Load" (a button, enabled unless the row's profile is loaded) and "Edit".
// Rows of the loaded profile report IsLoadedRole so the view paints them in
// the loaded colour. Checking a row may enable the remove button
// (removeButtonEnabledChanged); Load loads the profile; Edit asks for the edit
// sheet (editRequested). Main thread only.

#include "Classes/Plugins/Battery/QVAccountsProfileController.h"

#include <QAbstractTableModel>
#include <QPointer>

class QVProfilesTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { CheckBoxColumn = 0, ProfileNameColumn, LoadColumn, EditColumn };
    enum Role { IsLoadedRole = Qt::UserRole + 1, ButtonEnabledRole };

    explicit QVProfilesTableModel(QVAccountsProfileController *controller, QObject *parent = nullptr);

    static QStringList columnIdentifiers();
    // The loaded rows' background: calibrated RGB 0.31640625, 0.69140625, 0.890625.
    static constexpr double kLoadedRed = 0.31640625, kLoadedGreen = 0.69140625, kLoadedBlue = 0.890625;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // The button columns' action for a row (negative rows are ignored).
    void pressButton(int row, int column);

signals:
    void removeButtonEnabledChanged(bool enabled);
    void editRequested(const QVProfileObjectPtr &profile);

private:
    QPointer<QVAccountsProfileController> m_controller;
};
