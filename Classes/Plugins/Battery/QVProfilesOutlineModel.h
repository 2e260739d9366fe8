#pragma once
// The profiles outline: profiles → their battery and power-adapter halves →
// four parameters each (without a battery a profile opens straight into its
// power-adapter parameters). Columns "title", "parameterValue" and
// "otherColumn". Reads the editor's list; reset on every reload of the list.
// Only profiles are selectable and only a profile's title is editable.
// Main thread only.

#include "Classes/Plugins/Battery/QVAccountsProfileController.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QPointer>

class QVProfilesOutlineModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Column { TitleColumn = 0, ParameterValueColumn = 1, OtherColumn = 2 };
    enum Role {
        ImageNameRole = Qt::UserRole + 1, // the title's image name
        IsLoadedRole,                     // a profile row that is loaded (drawn red)
        ParameterKindRole,                // a parameter's kind, else -1
        SliderValueRole,                  // kinds 1, 2: the value
        SegmentRole,                      // kinds 3 to 5: 0 when checked, else 1
        ItemKindRole,                     // ItemKind
    };
    enum ItemKind { ProfileItem, HalfItem, ParameterItem, NoItem };

    explicit QVProfilesOutlineModel(QVAccountsProfileController *controller, QObject *parent = nullptr);

    static QStringList columnIdentifiers();

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    ItemKind kindOf(const QModelIndex &index) const;
    QVProfileObjectPtr profileAt(const QModelIndex &index) const; // the row's profile, for any row
    QVProfileParameter *parameterAt(const QModelIndex &index) const;
    QModelIndex indexOfProfile(int row) const { return index(row, TitleColumn); }

    static QString imageNameForKind(qint32 kind);

private:
    struct Node {
        ItemKind kind = NoItem;
        QVProfileObject *profile = nullptr;
        QVEnergySourceTypeOfProfileObject *half = nullptr;
        QVProfileParameter *parameter = nullptr;
    };
    Node nodeOf(const QModelIndex &index) const;
    QList<QVProfileParameter *> parametersUnder(const Node &node) const;
    int profileRow(const QVProfileObject *profile) const;
    quintptr remember(const Node &node) const;

    QPointer<QVAccountsProfileController> m_controller;
    mutable QHash<const void *, quintptr> m_ids;
    mutable QList<Node> m_nodes; // id - 1 → node
};
