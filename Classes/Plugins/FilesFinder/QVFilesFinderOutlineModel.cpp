/*
 * Presents groups of presets to a Qt view as a tree of two levels and one column. An index holds
 * no pointer, only a row and an id naming its group, and both lookups and the parent relation are
 * worked out from these two numbers. The group list is a copy taken at construction and on reload,
 * while each group's presets are read live from the shared group objects. Edits arrive through
 * setData, which changes the preset itself and then tells the view and other listeners.
 */
#include "Classes/Plugins/FilesFinder/QVFilesFinderOutlineModel.h"

#include "Classes/Plugins/FilesFinder/OPXFilesFinderFilterNamesFormatter.h"

namespace {

// Group rows carry 0 as their internal id, preset rows their group's row + 1.
constexpr quintptr kGroupId = 0;

} // namespace

QVFilesFinderOutlineModel::QVFilesFinderOutlineModel(QVFilesFinderModel *model, QObject *parent)
    : QAbstractItemModel(parent), m_model(model), m_groups(model->groups())
{
}

void QVFilesFinderOutlineModel::reload()
{
    // The list is swapped inside the reset because ids encode group positions: indexes made for
    // the old list could point at other presets afterwards.
    beginResetModel();
    m_groups = m_model->groups();
    endResetModel();
}

QVFilesFinderModel::GroupPtr QVFilesFinderOutlineModel::groupForIndex(const QModelIndex &index) const
{
    // A preset's index gives null here, so callers also use this as the test for a group row.
    if (!index.isValid() || index.internalId() != kGroupId || index.row() >= m_groups.size())
        return nullptr;
    return m_groups.at(index.row());
}

QVFilesFinderModel::PresetPtr QVFilesFinderOutlineModel::presetForIndex(const QModelIndex &index) const
{
    if (!index.isValid() || index.internalId() == kGroupId)
        return nullptr;
    // Id 3 with row 1 means the second preset of the group at position 2. The bounds checks catch
    // an index whose preset has since gone from the list.
    const qsizetype group = qsizetype(index.internalId() - 1);
    if (group >= m_groups.size() || index.row() >= m_groups.at(group)->childObjects.size())
        return nullptr;
    return m_groups.at(group)->childObjects.at(index.row());
}

QModelIndex QVFilesFinderOutlineModel::indexForPreset(const QVFilesFinderModel::PresetPtr &preset) const
{
    for (int g = 0; g < m_groups.size(); ++g) {
        const int row = int(m_groups.at(g)->childObjects.indexOf(preset));
        if (row >= 0)
            return createIndex(row, 0, quintptr(g + 1));
    }
    return {};
}

QModelIndex QVFilesFinderOutlineModel::indexForGroup(const QVFilesFinderModel::GroupPtr &group) const
{
    const int row = int(m_groups.indexOf(group));
    return row < 0 ? QModelIndex() : createIndex(row, 0, kGroupId);
}

QModelIndex QVFilesFinderOutlineModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column != 0)
        return {};
    if (!parent.isValid())
        return row < m_groups.size() ? createIndex(row, 0, kGroupId) : QModelIndex();
    // A preset as parent yields no group, which ends the tree at the second level.
    const auto group = groupForIndex(parent);
    if (!group || row >= group->childObjects.size())
        return {};
    return createIndex(row, 0, quintptr(parent.row() + 1));
}

QModelIndex QVFilesFinderOutlineModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == kGroupId)
        return {};
    // The inverse of index(): a child with id 3 belongs to the group in row 2.
    return createIndex(int(child.internalId() - 1), 0, kGroupId);
}

int QVFilesFinderOutlineModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_groups.size());
    const auto group = groupForIndex(parent);
    return group ? int(group->childObjects.size()) : 0;
}

int QVFilesFinderOutlineModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool QVFilesFinderOutlineModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant QVFilesFinderOutlineModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    if (const auto group = groupForIndex(index))
        return group->localizedName();
    const auto preset = presetForIndex(index);
    if (!preset)
        return {};
    // The name is stored in the preset, not just returned, so reading a row can change the tree.
    if (preset->localizedName().isEmpty())
        preset->name = m_model->nameForNewCustomPresetCategory();
    return preset->localizedName();
}

bool QVFilesFinderOutlineModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const auto preset = presetForIndex(index);
    // The flags are checked again because setData can be called directly, without a view's own
    // editable check.
    if (role != Qt::EditRole || !preset || !(flags(index) & Qt::ItemIsEditable))
        return false;
    // A new name passes the preset names formatter: letters, digits and
    // blanks, never empty or blanks alone.
    const QString name = value.toString();
    // An unchanged name also returns false, so it sends no signals.
    if (!OPXFilesFinderFilterNamesFormatter().isPartialStringValid(name) || name == preset->name)
        return false;
    preset->name = name;
    emit dataChanged(index, index);
    emit presetRenamed(preset);
    return true;
}

Qt::ItemFlags QVFilesFinderOutlineModel::flags(const QModelIndex &index) const
{
    if (groupForIndex(index))
        return Qt::ItemIsEnabled;
    const auto preset = presetForIndex(index);
    if (!preset)
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Without a parent group the preset stays selectable but cannot be renamed.
    const auto group = preset->parent();
    if (group && group->isCustomPressets())
        result |= Qt::ItemIsEditable;
    return result;
}
