/*
 * Presents the items of an array controller as a flat Qt table whose columns are picked by name,
 * and sets up the view that shows it. The model works on its own list of rows, taken anew inside a
 * model reset whenever the controller signals contentChanged; changes within an item are not
 * noticed, so their maker must call refresh(). Clicks on a check box come in through setData(),
 * which asks the item whether it may be checked. The view takes its column widths from the model's
 * headers, so the model has to be set first.
 */
#include "Classes/Plugins/Shredder/ui/OPXShredderPluginTableView.h"

#include "Common/LUNByteCountFormatter.h"
#include "Platform/Foundation/StringTable.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QtMath>

OPXShredderTableModel::OPXShredderTableModel(OPXShredderArrayController *controller, QStringList columns,
                                             QObject *parent)
    : QAbstractTableModel(parent), m_controller(controller), m_columns(std::move(columns))
{
    // Without a controller the model stays a valid table with no rows.
    if (m_controller) {
        m_rows = m_controller->arrangedObjects();
        connect(m_controller, &OPXArrayController::contentChanged, this, [this] {
            // The controller has already changed by now. Since rowCount() reads m_rows and not the
            // controller, views still see the old rows until the reset begins, as Qt requires.
            beginResetModel();
            m_rows = m_controller ? m_controller->arrangedObjects() : QList<OPXArrayController::Item>{};
            endResetModel();
        });
    }
}

OPXShredderArrayController::ShredderItem OPXShredderTableModel::itemAtRow(int row) const
{
    // An invalid index has row -1 and so ends here as null; data(), setData() and flags() rely on
    // that.
    if (row < 0 || row >= m_rows.size())
        return nullptr;
    return OPXShredderArrayController::shredderItem(m_rows.at(row));
}

int OPXShredderTableModel::rowCount(const QModelIndex &parent) const
{
    // Qt asks for the children of a cell too; a table has none, so a valid parent gives 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int OPXShredderTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant OPXShredderTableModel::data(const QModelIndex &index, int role) const
{
    const auto item = itemAtRow(index.row());
    if (!item || index.column() < 0 || index.column() >= m_columns.size())
        return {};
    const QString &column = m_columns.at(index.column());
    if (column == QLatin1String("Check")) {
        if (role == Qt::CheckStateRole)
            return item->isChecked() ? Qt::Checked : Qt::Unchecked;
        // Check and Icon answer one role each and nothing else, so no text is drawn beside the box
        // or picture.
        return {};
    }
    if (column == QLatin1String("Icon")) {
        if (role == Qt::DecorationRole) {
            static QFileIconProvider provider;
            const QFileInfo info(item->path());
            // Looked up at each call, so a row falls back to the plain file icon once its item is
            // gone from the disk.
            return info.exists() ? provider.icon(info) : provider.icon(QFileIconProvider::File);
        }
        return {};
    }
    // The tooltips must be answered before the test below, which turns away all roles but the
    // display text.
    if (role == Qt::ToolTipRole && column == QLatin1String("Path"))
        return item->path();
    // A reason may be a whole sentence of the helper's.
    if (role == Qt::ToolTipRole && column == QLatin1String("Reason") && !item->reasonValue().isEmpty())
        return item->reasonValue();
    if (role != Qt::DisplayRole)
        return {};
    if (column == QLatin1String("Title"))
        return item->name();
    if (column == QLatin1String("Path"))
        return item->path();
    if (column == QLatin1String("Kind"))
        return item->kind();
    // Size 0 stands for "not known", so an empty file reads "--" too.
    if (column == QLatin1String("Size"))
        return item->size() ? LUNByteCountFormatter::stringFromByteCount(qint64(item->size()), 0) : QStringLiteral("--");
    if (column == QLatin1String("Reason"))
        return item->reasonValue();
    if (column == QLatin1String("Progress"))
        return item->progressValue();
    return {};
}

bool OPXShredderTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const auto item = itemAtRow(index.row());
    // value() gives an empty string for a column out of range, which matches no name and is
    // refused.
    if (!item || role != Qt::CheckStateRole || m_columns.value(index.column()) != QLatin1String("Check"))
        return false;
    const bool checked = value.toInt() == Qt::Checked;
    // Only checking is refused. A box can always be cleared, even on a row that has since stopped
    // allowing checks.
    if (checked && !item->allowsCheck())
        return false;
    item->setChecked(checked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    // Comes after the item has changed, so a listener that reads the items finds the new state.
    emit checkToggled();
    return true;
}

Qt::ItemFlags OPXShredderTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    const auto item = itemAtRow(index.row());
    if (item && m_columns.value(index.column()) == QLatin1String("Check")) {
        // A checked row that no longer allows checks stays clickable so that it can be cleared;
        // once cleared, its box is disabled.
        if (item->allowsCheck() || item->isChecked())
            flags |= Qt::ItemIsUserCheckable;
        else
            flags &= ~Qt::ItemIsEnabled;
    }
    return flags;
}

QVariant OPXShredderTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_columns.size())
        return {};
    const QString &column = m_columns.at(section);
    // The empty header also makes minWidthForColumn() return 0 for these two columns.
    if (column == QLatin1String("Check") || column == QLatin1String("Icon"))
        return QString();
    return tw::localizedString(column);
}

void OPXShredderTableModel::refresh()
{
    // With no rows index(0, 0) would be invalid, hence the test. The signal covers the whole
    // table, as the caller does not say which row changed.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, int(m_columns.size()) - 1));
}

// --- Table view ------------------------------------------------------------------

OPXShredderPluginTableView::OPXShredderPluginTableView(QWidget *parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setAlternatingRowColors(true);
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    // Check boxes still work: Qt's delegate toggles them through setData() without opening an
    // editor.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void OPXShredderPluginTableView::setShredderModel(OPXShredderTableModel *model)
{
    setModel(model);
    setColumnWidth();
    const int title = model->columnWithID(QStringLiteral("Title"));
    if (title >= 0)
        horizontalHeader()->resizeSection(title, 180);
}

int OPXShredderPluginTableView::minWidthForColumn(int column) const
{
    if (!model() || column < 0)
        return 0;
    const QString title = model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    // Rounded up so that the title is not cut: 41.2 becomes 42, and widthForColumn() makes it 48.
    return qCeil(QFontMetricsF(horizontalHeader()->font()).horizontalAdvance(title));
}

int OPXShredderPluginTableView::widthForColumn(int column) const
{
    return minWidthForColumn(column) + 6;
}

void OPXShredderPluginTableView::setColumnWidth()
{
    auto *shredderModel = qobject_cast<OPXShredderTableModel *>(model());
    if (!shredderModel)
        return;
    // A missing column gives -1, for which widthForColumn() returns 0 + 6 = 6. An empty header
    // gives 6 as well, so the 28 below wins.
    const int check = shredderModel->columnWithID(QStringLiteral("Check"));
    const int icon = shredderModel->columnWithID(QStringLiteral("Icon"));
    // Room for a check box or a 16-point icon at least.
    const int width = qMax(28, qMax(widthForColumn(check), widthForColumn(icon)));
    for (int column : {check, icon}) {
        if (column < 0)
            continue;
        // Fixed keeps the user from dragging the column; resizeSection() still works on it.
        horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
        horizontalHeader()->resizeSection(column, width);
    }
}
