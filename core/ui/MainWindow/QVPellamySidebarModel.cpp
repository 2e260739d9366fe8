/*
 * Maps the registry's groups and tools onto a two-level tree without keeping rows of its own;
 * queries go back to the registry. index() and indexForPlugin() write a tool's group into
 * internalId, and parent(), pluginAt() and data() decode it, so these must change together. Tool
 * signals arrive through pluginDidChangeState(), which finds the tool's row and has the views read
 * it again.
 */
#include "core/ui/MainWindow/QVPellamySidebarModel.h"

#include <QSize>

#include "Platform/Foundation/StringTable.h"
#include "core/MainWindow/OPXSidebarGeometry.h"
#include "core/ui/Controls/OPXNamedImage.h"
#include "core/ui/Plugins/OPXPluginViewController.h"
#include "core/ui/Plugins/QVPluginManager.h"

namespace {
// internalId of a group row; a tool row stores its group's row + 1.
constexpr quintptr kGroupId = 0;
} // namespace

QVPellamySidebarModel::QVPellamySidebarModel(QVPluginManager *manager, QObject *parent)
    : QAbstractItemModel(parent)
    , m_manager(manager)
{
    if (!m_manager)
        return;
    // Connects the tools present now; one registered later would send no reloads.
    for (OPXPluginViewController *plugin : m_manager->plugins()) {
        // The guard turns null when the tool is destroyed, so the lambda does not pass on a dead
        // pointer. Giving this as the context ends the connection with the model.
        QPointer<OPXPluginViewController> guard(plugin);
        auto reload = [this, guard]() {
            if (guard)
                pluginDidChangeState(guard);
        };
        connect(plugin, &OPXPluginViewController::scanningChanged, this, reload);
        connect(plugin, &OPXPluginViewController::totalSizeChanged, this, reload);
    }
}

QVPellamySidebarModel::~QVPellamySidebarModel() = default;

QStringList QVPellamySidebarModel::groups() const
{
    if (!m_manager)
        return {};
    // Cuts the fixed identifier order to the number of groups in use: with four in use, the fifth
    // identifier is dropped. A group's row is therefore also its place in pluginTypes().
    return QVPluginManager::pluginTypes().mid(0, m_manager->countOfPluginTypes());
}

QModelIndex QVPellamySidebarModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0 || !m_manager)
        return QModelIndex();
    if (!parent.isValid())
        return row < groups().size() ? createIndex(row, 0, kGroupId) : QModelIndex();
    if (!isGroup(parent))
        return QModelIndex();
    if (row >= m_manager->countOfPluginsForType(groups().at(parent.row())))
        return QModelIndex();
    // The added one keeps tools of group row 0 apart from kGroupId. A tool in group row 2 stores
    // 3, and parent() turns 3 back into row 2.
    return createIndex(row, 0, quintptr(parent.row()) + 1);
}

QModelIndex QVPellamySidebarModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == kGroupId)
        return QModelIndex();
    return createIndex(int(child.internalId() - 1), 0, kGroupId);
}

int QVPellamySidebarModel::rowCount(const QModelIndex &parent) const
{
    if (!m_manager)
        return 0;
    if (!parent.isValid())
        return int(groups().size());
    // By Qt's convention only column 0 has children, and a tool row has none.
    if (parent.column() != 0 || !isGroup(parent))
        return 0;
    return m_manager->countOfPluginsForType(groups().at(parent.row()));
}

int QVPellamySidebarModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool QVPellamySidebarModel::isGroup(const QModelIndex &index) const
{
    return index.isValid() && index.internalId() == kGroupId;
}

OPXPluginViewController *QVPellamySidebarModel::pluginAt(const QModelIndex &index) const
{
    if (!index.isValid() || isGroup(index) || !m_manager)
        return nullptr;
    const QStringList types = groups();
    const int group = int(index.internalId() - 1);
    if (group >= types.size())
        return nullptr;
    // value() answers null for a row past the end of the list, where at() would assert.
    return m_manager->listOfPluginsForType(types.at(group)).value(index.row());
}

QModelIndex QVPellamySidebarModel::indexForPlugin(const OPXPluginViewController *plugin) const
{
    if (!plugin || !m_manager)
        return QModelIndex();
    const QStringList types = groups();
    for (int group = 0; group < types.size(); ++group) {
        // Compares pointers. The row found is the tool's place within its own group, not in the
        // whole registry, and indexOf() gives -1 when this group lacks the tool.
        const int row = int(m_manager->listOfPluginsForType(types.at(group)).indexOf(plugin));
        if (row >= 0)
            return createIndex(row, 0, quintptr(group) + 1);
    }
    return QModelIndex();
}

QModelIndex QVPellamySidebarModel::indexForIdentifier(const QString &identifier) const
{
    if (identifier.isEmpty() || !m_manager)
        return QModelIndex();
    return indexForPlugin(m_manager->pluginWithIdentifier(identifier));
}

void QVPellamySidebarModel::pluginDidChangeState(OPXPluginViewController *plugin)
{
    const QModelIndex row = indexForPlugin(plugin);
    // No roles are named, so views treat every role as changed and read title, badge and scanning
    // state again. A tool the registry does not hold has no row and is ignored.
    if (row.isValid())
        emit dataChanged(row, row);
}

QVariant QVPellamySidebarModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (isGroup(index)) {
        const QString group = groups().value(index.row());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: return tw::localizedString(group);
        case IdentifierRole: return group;
        case IsGroupRole: return true;
        case Qt::SizeHintRole: return QSize(0, int(OPXSidebarGeometry::kRowHeight));
        default: return QVariant();
        }
    }
    OPXPluginViewController *plugin = pluginAt(index);
    if (!plugin)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return plugin->name();
    case Qt::DecorationRole: {
        // A tool whose image the bundle does not carry gets a drawn stand-in,
        // so its row never shows an empty icon place.
        const QIcon icon = plugin->icon();
        if (!icon.isNull())
            return icon;
        // The tint is picked by the group's row, decoded from internalId, so tools of one group
        // ask for the same tint.
        return QIcon(OPXPlaceholderImage(plugin->name(), OPXPlaceholderTint(int(index.internalId() - 1)), 48));
    }
    case IdentifierRole: return plugin->identifier();
    case IsGroupRole: return false;
    // Stored as a QObject pointer, and a reader has to take out that same type before casting:
    // QVPluginCell reads a QObject pointer and then applies qobject_cast.
    case PluginRole: return QVariant::fromValue(static_cast<QObject *>(plugin));
    case BadgeRole: return OPXSidebarGeometry::badgeString(plugin->itemsSize());
    case ScanningRole: return plugin->isScanning();
    case Qt::SizeHintRole: return QSize(0, int(OPXSidebarGeometry::kRowHeight));
    default: return QVariant();
    }
}

Qt::ItemFlags QVPellamySidebarModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (isGroup(index))
        return Qt::ItemIsEnabled;
    // ItemNeverHasChildren agrees with rowCount(), which is 0 for a tool row; the two must stay in
    // step.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
