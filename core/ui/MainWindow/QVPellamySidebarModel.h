#pragma once
// The sidebar's rows: the tool groups of the registry at the top level and
// each group's tools, in registration order, below it. Groups are shown but
// never selectable. A tool's row is reloaded (dataChanged) every time the
// tool reports its scanning state or total size, also when the value did not
// change; its removing state changes nothing.
//
// Main thread only. The model reads the registry, which does not change after
// start-up; it owns nothing.

#include <QAbstractItemModel>
#include <QPointer>

class OPXPluginViewController;
class QVPluginManager;

class QVPellamySidebarModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        IdentifierRole = Qt::UserRole + 1, // group or tool identifier
        IsGroupRole,
        PluginRole,    // OPXPluginViewController* of a tool row
        BadgeRole,     // the size badge text, empty when none
        ScanningRole,
    };

    explicit QVPellamySidebarModel(QVPluginManager *manager, QObject *parent = nullptr);
    ~QVPellamySidebarModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    bool isGroup(const QModelIndex &index) const;
    OPXPluginViewController *pluginAt(const QModelIndex &index) const;
    // The row of a tool identifier; invalid for a group or an unknown one.
    QModelIndex indexForIdentifier(const QString &identifier) const;
    QModelIndex indexForPlugin(const OPXPluginViewController *plugin) const;

    // Reloads the tool's row.
    void pluginDidChangeState(OPXPluginViewController *plugin);

private:
    QStringList groups() const;

    QVPluginManager *m_manager = nullptr;
};
