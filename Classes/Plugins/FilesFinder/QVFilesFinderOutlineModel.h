#pragma once
// The preset outline: the four groups (Video, Audio, Other, Custom Presets,
// in that order) with their presets. Only presets are selectable; only
// custom presets are editable in place (renaming sends presetRenamed). A
// preset whose shown name would be empty is first given the name of a new
// custom preset. Reads the tree of a QVFilesFinderModel, which must outlive
// it; call reload() after the tree changes. Main thread.

#include "Classes/Plugins/FilesFinder/QVFilesFinderModel.h"

#include <QAbstractItemModel>

class QVFilesFinderOutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit QVFilesFinderOutlineModel(QVFilesFinderModel *model, QObject *parent = nullptr);

    void reload();

    QVFilesFinderModel::GroupPtr groupForIndex(const QModelIndex &index) const;
    QVFilesFinderModel::PresetPtr presetForIndex(const QModelIndex &index) const;
    QModelIndex indexForPreset(const QVFilesFinderModel::PresetPtr &preset) const;
    QModelIndex indexForGroup(const QVFilesFinderModel::GroupPtr &group) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;

signals:
    void presetRenamed(const QVFilesFinderModel::PresetPtr &preset);

private:
    QVFilesFinderModel *m_model;
    QList<QVFilesFinderModel::GroupPtr> m_groups;
};
