/*
 * Presents the controller's profile list as a tree whose depth depends on the device: profile,
 * half, parameter when it has a battery, and profile, parameter when it has none. An index carries
 * only a number, so remember() turns a row's object into an id and nodeOf() turns the id back;
 * index() and parent() hand ids out, and data(), flags() and setData() read them. The nodes hold
 * plain pointers into the list, so a reload empties both tables inside a model reset. Edits are
 * passed to the controller.
 */
#include "Classes/Plugins/Battery/QVProfilesOutlineModel.h"

#include "Platform/Foundation/StringTable.h"

QVProfilesOutlineModel::QVProfilesOutlineModel(QVAccountsProfileController *controller, QObject *parent)
    : QAbstractItemModel(parent)
    , m_controller(controller)
{
    // The tables are emptied between begin and end so that no view asks for a row while ids are
    // being dropped. Numbering then starts again at 1, so an index kept from before the reset
    // could name a different row.
    connect(controller, &QVAccountsProfileController::profilesReloaded, this, [this] {
        beginResetModel();
        m_ids.clear();
        m_nodes.clear();
        endResetModel();
    });
}

QStringList QVProfilesOutlineModel::columnIdentifiers()
{
    return {QStringLiteral("title"), QStringLiteral("parameterValue"), QStringLiteral("otherColumn")};
}

QString QVProfilesOutlineModel::imageNameForKind(qint32 kind)
{
    switch (kind) {
    case QVProfileParameterBrightness: return QStringLiteral("brightnessControlIcon.png");
    case QVProfileParameterVolume: return QStringLiteral("VolumeControlIcon.png");
    case QVProfileParameterWifiState: return QStringLiteral("wifi-icon.png");
    case QVProfileParameterBluetoothState: return QStringLiteral("bluetoothControlIcon.png");
    case QVProfileParameterCanChangeWiFiBluetooth: return QStringLiteral("wifi_bluethoot-marketing.png");
    default: return {};
    }
}

quintptr QVProfilesOutlineModel::remember(const Node &node) const
{
    // The deepest object of the node is the key, so the same profile, half or parameter gets the
    // same id in whichever column it is asked for. Qt compares indexes by row, column and id, so
    // parent() has to give back the id that index() gave.
    const void *key = node.parameter ? static_cast<const void *>(node.parameter)
                      : node.half   ? static_cast<const void *>(node.half)
                                    : static_cast<const void *>(node.profile);
    const auto it = m_ids.constFind(key);
    if (it != m_ids.cend())
        return it.value();
    m_nodes.append(node);
    // The size is read after the append: the first node sits at position 0 and gets id 1. Id 0
    // stays free to mean no item.
    const quintptr id = quintptr(m_nodes.size());
    m_ids.insert(key, id);
    return id;
}

QVProfilesOutlineModel::Node QVProfilesOutlineModel::nodeOf(const QModelIndex &index) const
{
    // An id past the end of the table gives an empty node of kind NoItem, which callers test for;
    // id 3 with two nodes stored is such a case.
    if (!index.isValid() || index.internalId() == 0 || index.internalId() > quintptr(m_nodes.size()))
        return {};
    return m_nodes.at(qsizetype(index.internalId() - 1));
}

int QVProfilesOutlineModel::profileRow(const QVProfileObject *profile) const
{
    // Searches by address. The result is -1 when the profile is not in the list or the controller
    // is gone, and an index created with row -1 counts as invalid.
    if (!m_controller)
        return -1;
    const QVProfileList &profiles = m_controller->profileObjects();
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        if (profiles.at(i).get() == profile)
            return int(i);
    }
    return -1;
}

QList<QVProfileParameter *> QVProfilesOutlineModel::parametersUnder(const Node &node) const
{
    if (node.kind == HalfItem)
        return node.half->profileParametersArray();
    // On a device with a battery a profile's children are its halves, so it falls through to the
    // empty list, as a parameter does. A missing power-adapter half also counts as having no
    // parameters.
    if (node.kind == ProfileItem && m_controller && !m_controller->thisDeviceHasBattery())
        return node.profile->profileParametersArrayForEnergySourceType(QVEnergySourcePowerAdapter)
            .value_or(QList<QVProfileParameter *>{});
    return {};
}

QModelIndex QVProfilesOutlineModel::index(int row, int column, const QModelIndex &parent) const
{
    // The check against rowCount() keeps the at() calls below in range. It also refuses children
    // under columns 1 and 2, where rowCount() is 0.
    if (row < 0 || column < 0 || column >= 3 || row >= rowCount(parent) || !m_controller)
        return {};
    if (!parent.isValid()) {
        QVProfileObject *profile = m_controller->profileObjects().at(row).get();
        return createIndex(row, column, remember({ProfileItem, profile, nullptr, nullptr}));
    }
    const Node node = nodeOf(parent);
    if (node.kind == ProfileItem && m_controller->thisDeviceHasBattery()) {
        QVEnergySourceTypeOfProfileObject *half = node.profile->energySourceProfileTypesArray().at(row);
        return createIndex(row, column, remember({HalfItem, node.profile, half, nullptr}));
    }
    // What gets this far is a half, or a profile on a device without a battery; in the second case
    // node.half is null and the parameter node records that.
    QVProfileParameter *parameter = parametersUnder(node).at(row);
    return createIndex(row, column, remember({ParameterItem, node.profile, node.half, parameter}));
}

QModelIndex QVProfilesOutlineModel::parent(const QModelIndex &child) const
{
    const Node node = nodeOf(child);
    switch (node.kind) {
    case HalfItem:
        return createIndex(profileRow(node.profile), 0, remember({ProfileItem, node.profile, nullptr, nullptr}));
    case ParameterItem:
        // The parent's row is worked out from its present position: a parameter of the half at
        // position 1 gets a parent at row 1. The column is 0 because rows hang only under the
        // first column.
        if (m_controller && m_controller->thisDeviceHasBattery()) {
            const int row = int(node.profile->energySourceProfileTypesArray().indexOf(node.half));
            return createIndex(row, 0, remember({HalfItem, node.profile, node.half, nullptr}));
        }
        return createIndex(profileRow(node.profile), 0, remember({ProfileItem, node.profile, nullptr, nullptr}));
    default:
        return {};
    }
}

int QVProfilesOutlineModel::rowCount(const QModelIndex &parent) const
{
    if (!m_controller)
        return 0;
    if (!parent.isValid())
        return int(m_controller->profileObjects().size());
    if (parent.column() != 0)
        return 0;
    const Node node = nodeOf(parent);
    if (node.kind == ProfileItem && m_controller->thisDeviceHasBattery())
        return int(node.profile->energySourceProfileTypesArray().size());
    return int(parametersUnder(node).size());
}

int QVProfilesOutlineModel::columnCount(const QModelIndex &) const
{
    return 3;
}

QVariant QVProfilesOutlineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 3)
        return columnIdentifiers().at(section);
    return {};
}

QVariant QVProfilesOutlineModel::data(const QModelIndex &index, int role) const
{
    const Node node = nodeOf(index);
    if (node.kind == NoItem)
        return {};
    // This role and the next are answered before the column switch, so the view can ask through
    // whichever cell it has at hand.
    if (role == ItemKindRole)
        return int(node.kind);
    if (role == ParameterKindRole)
        return node.parameter ? node.parameter->profileParameterEnumName() : -1;
    switch (index.column()) {
    case TitleColumn:
        if (node.kind == ProfileItem) {
            if (role == Qt::DisplayRole || role == Qt::EditRole)
                return node.profile->profileName();
            if (role == ImageNameRole)
                return QStringLiteral("BatteryOptimizationDirectoryImage.png");
            if (role == IsLoadedRole)
                return node.profile->isLoaded();
        } else if (node.kind == HalfItem) {
            const bool battery = node.half->typeOfEnergySource() == QVEnergySourceBattery;
            if (role == Qt::DisplayRole)
                return tw::localizedString(battery ? QStringLiteral("Battery") : QStringLiteral("Power Adapter"));
            if (role == ImageNameRole)
                return battery ? QStringLiteral("SmallBatteryImage.png") : QStringLiteral("vilkaImage.png");
        } else {
            if (role == Qt::DisplayRole)
                return node.parameter->profileParameterStringName();
            if (role == ImageNameRole)
                return imageNameForKind(node.parameter->profileParameterEnumName());
        }
        return {};
    case ParameterValueColumn:
        if (node.kind != ParameterItem)
            return {};
        // The parameter's type, not its kind, decides which control feeds on it: type 1 answers
        // only the slider role and type 0 only the segment role. Other combinations give an
        // invalid variant.
        if (node.parameter->profileParameterType() == 1 && role == SliderValueRole)
            return double(node.parameter->value());
        if (node.parameter->profileParameterType() == 0 && role == SegmentRole)
            return node.parameter->isChecked() ? 0 : 1;
        return {};
    case OtherColumn:
        if (node.kind == ProfileItem && role == Qt::DisplayRole)
            return tw::localizedString(QStringLiteral("Copy to new profile"));
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags QVProfilesOutlineModel::flags(const QModelIndex &index) const
{
    const Node node = nodeOf(index);
    if (node.kind == NoItem)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (node.kind == ProfileItem)
        flags |= Qt::ItemIsSelectable;
    if (node.kind == ProfileItem && index.column() == TitleColumn)
        flags |= Qt::ItemIsEditable;
    if (node.kind == ParameterItem && index.column() == ParameterValueColumn)
        flags |= Qt::ItemIsEditable; // the slider and the On/Off cell
    // Asks through column 0 because rowCount() is 0 for the others; otherwise the value cell of a
    // profile with two halves would claim to have no children.
    if (rowCount(index.siblingAtColumn(0)) == 0)
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

bool QVProfilesOutlineModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const Node node = nodeOf(index);
    if (!m_controller || node.kind == NoItem)
        return false;
    // Returning true says only that the text was handed to the controller, which decides what
    // becomes of it.
    if (node.kind == ProfileItem && index.column() == TitleColumn && role == Qt::EditRole) {
        m_controller->controlTextDidEndEditing(profileAt(index), value.toString());
        return true;
    }
    if (node.kind == ParameterItem && index.column() == ParameterValueColumn) {
        // The slider role assigns the given value, but the segment role ignores it and flips the
        // present state, so a caller has to check first that the state differs.
        if (role == SliderValueRole)
            m_controller->setParameterValue(node.parameter, value.toDouble());
        else if (role == SegmentRole)
            m_controller->toggleParameter(node.parameter);
        else
            return false;
        emit dataChanged(index, index);
        return true;
    }
    return false;
}

QVProfilesOutlineModel::ItemKind QVProfilesOutlineModel::kindOf(const QModelIndex &index) const
{
    return nodeOf(index).kind;
}

QVProfileObjectPtr QVProfilesOutlineModel::profileAt(const QModelIndex &index) const
{
    const Node node = nodeOf(index);
    // Returns a share in the ownership, so the caller may keep the profile across a reload, unlike
    // the plain pointer in the node. Half and parameter nodes carry their profile too, so it works
    // from those rows.
    return node.profile ? node.profile->shared_from_this() : nullptr;
}

QVProfileParameter *QVProfilesOutlineModel::parameterAt(const QModelIndex &index) const
{
    return nodeOf(index).parameter;
}
