/*
 * Lists the mounted volumes and starts or stops wipes from the buttons of their rows. A press
 * records the clicked row and fills the table's tracking cell with callbacks; the release runs the
 * callback of the button under the mouse, which acts on the clicked row. The clean button opens
 * the options sheet, and the item is held until sheetDidEnd() starts its wipe. A mount or unmount
 * rebuilds the items, resets the model, fits the row heights, and cancels an open sheet. Items
 * report their progress through listItemDidUpdate(), which refreshes their row.
 */
#include "Classes/Plugins/FreeSpaceCleaner/ui/OPXFreeSpaceCleanerVolumeListController.h"

#include "Classes/Plugins/FreeSpaceCleaner/ui/OPXFreeSpaceCleanerListItemCell.h"
#include "Classes/Plugins/FreeSpaceCleaner/ui/OPXFreeSpaceCleanerOptionsWindowController.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/Hardware/MountWatcher.h"
#include "Platform/Hardware/MountedVolumes.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/ui/Alerts/QVAlertFactory.h"
#include "core/ui/Controls/OPXPluginHeaderView.h"

#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <cmath>

#include <utility>

namespace {

QString localized(const QString &key)
{
    return tw::localizedString(key);
}

void sendEvent(const QString &label)
{
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"), label);
}

// Paints each row with a temporary cell that the controller fills, so nothing about a row is kept
// here. The table is its parent and so outlives its use of both pointers.
class CellDelegate : public QStyledItemDelegate {
public:
    CellDelegate(OPXFreeSpaceCleanerVolumeListController *controller, OPXFreeSpaceCleanerTableView *table)
        : QStyledItemDelegate(table), m_controller(controller), m_table(table)
    {
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        OPXFreeSpaceCleanerListItemCell cell;
        m_controller->willDisplayCell(cell, index.row());
        // The pressed button is known only to the table's tracking cell; its index is copied to
        // the row that shows the same item, so just that row draws a pressed button.
        if (m_table->cell().item() == cell.item())
            cell.setButtonIndex(m_table->cell().buttonIndex());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        cell.drawInteriorWithFrame(*painter, QRectF(option.rect));
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        // The height is the one fitRows() sets; the width is nominal, as the last column stretches
        // to the table.
        return QSize(600, m_table->heightForRow(index.row()));
    }

private:
    OPXFreeSpaceCleanerVolumeListController *m_controller;
    OPXFreeSpaceCleanerTableView *m_table;
};

} // namespace

// --- model

OPXFreeSpaceCleanerVolumeListModel::OPXFreeSpaceCleanerVolumeListModel(OPXFreeSpaceCleanerVolumeListController *controller)
    : QAbstractTableModel(controller), m_controller(controller)
{
}

int OPXFreeSpaceCleanerVolumeListModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_controller->items().size());
}

int OPXFreeSpaceCleanerVolumeListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant OPXFreeSpaceCleanerVolumeListModel::data(const QModelIndex &, int) const
{
    return {}; // the cell draws from its item
}

void OPXFreeSpaceCleanerVolumeListModel::reload()
{
    // Call it after the items were replaced: rowCount() reads the controller's list directly, and
    // the reset makes the view ask again.
    beginResetModel();
    endResetModel();
}

void OPXFreeSpaceCleanerVolumeListModel::reloadRow(int row)
{
    // There is no data behind the signal; it serves to have the view repaint this one row.
    Q_EMIT dataChanged(index(row, 0), index(row, 0));
}

// --- table

OPXFreeSpaceCleanerTableView::OPXFreeSpaceCleanerTableView(OPXFreeSpaceCleanerVolumeListController *controller, QWidget *parent)
    : QTableView(parent), m_controller(controller), m_cell(std::make_unique<OPXFreeSpaceCleanerListItemCell>())
{
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    // Fixed keeps the user from dragging rows; resizeSection() in fitRows() still works.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(OPXFreeSpaceCleanerVolumeListController::kRowHeight);
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setItemDelegate(new CellDelegate(controller, this));
}

// Defined here, where the cell is a complete type, as the unique_ptr needs to delete it.
OPXFreeSpaceCleanerTableView::~OPXFreeSpaceCleanerTableView() = default;

int OPXFreeSpaceCleanerTableView::heightForRow(int row) const
{
    OPXFreeSpaceCleanerListItemCell cell;
    m_controller->willDisplayCell(cell, row);
    // Rounded up so the last line of text is not cut: a need of 100.2 gives 101. The viewport's
    // width leaves out a vertical scroll bar.
    return int(std::ceil(cell.rowHeight(viewport()->width())));
}

void OPXFreeSpaceCleanerTableView::fitRows()
{
    for (int row = 0; row < model()->rowCount(); ++row)
        verticalHeader()->resizeSection(row, heightForRow(row));
}

void OPXFreeSpaceCleanerTableView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    fitRows(); // the texts wrap anew
}

QRectF OPXFreeSpaceCleanerTableView::cellFrame(int row) const
{
    // In viewport coordinates, as the mouse events are, so a scrolled table needs no conversion.
    return QRectF(visualRect(model()->index(row, 0)));
}

void OPXFreeSpaceCleanerTableView::mousePressEvent(QMouseEvent *event)
{
    const int row = rowAt(event->position().toPoint().y());
    // Cleared first, so that a press refused below leaves no earlier row tracked.
    m_trackedRow = -1;
    // shouldTrackCell() has to come last, because it records the clicked row: a right click, or a
    // press below the last row (row -1), must not change it.
    if (event->button() != Qt::LeftButton || row < 0 || !m_controller->shouldTrackCell(row))
        return;
    m_trackedRow = row;
    *m_cell = OPXFreeSpaceCleanerListItemCell();
    // The cell was just reset, so no button of an earlier press carries over; this gives it the
    // row's item and callbacks.
    m_controller->willDisplayCell(*m_cell, row);
    if (m_cell->trackPress(event->position(), cellFrame(row)))
        viewport()->update(visualRect(model()->index(row, 0)));
}

void OPXFreeSpaceCleanerTableView::mouseMoveEvent(QMouseEvent *event)
{
    // The list may have shrunk since the press: with row 2 tracked and two rows left, the move is
    // ignored.
    if (m_trackedRow < 0 || m_trackedRow >= model()->rowCount())
        return;
    if (m_cell->trackMove(event->position(), cellFrame(m_trackedRow)))
        viewport()->update(visualRect(model()->index(m_trackedRow, 0)));
}

void OPXFreeSpaceCleanerTableView::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing another button ends the tracking without sending an action.
    if (m_trackedRow < 0 || m_trackedRow >= model()->rowCount() || event->button() != Qt::LeftButton) {
        m_trackedRow = -1;
        return;
    }
    const int row = m_trackedRow;
    // Tracking ends before the action runs, so whatever the action sets off finds the table with
    // no row tracked.
    m_trackedRow = -1;
    OPXFreeSpaceCleanerListItemCell cell = *m_cell; // the action may rebuild the list
    *m_cell = OPXFreeSpaceCleanerListItemCell();
    cell.trackRelease(event->position(), cellFrame(row));
    viewport()->update();
}

// --- controller

OPXFreeSpaceCleanerVolumeListController::OPXFreeSpaceCleanerVolumeListController(QWidget *parent)
    : OPXBoxedViewController(parent), m_headerView(new OPXPluginHeaderView(QSize(600, OPXPluginHeaderView::kHeight), this)),
      m_instruction(new QLabel(this)), m_model(new OPXFreeSpaceCleanerVolumeListModel(this)),
      m_tableView(new OPXFreeSpaceCleanerTableView(this, this)), m_mountWatcher(new tw::MountWatcher(this))
{
    m_headerView->setTitle(localized(QStringLiteral("Free Space Cleaner")));
    m_headerView->setLogoNamed(QStringLiteral("free-space-cleaner-logo"));
    m_headerView->setSubtitle(localized(QStringLiteral("Prevents data recovery")));
    m_headerView->setInfo(localized(QStringLiteral(
        "This feature writes over unused disk space to prevent recovery of previously deleted files if your Mac was ever to fall into the wrong hands.")));
    m_instruction->setText(localized(QStringLiteral(
        "Select the volume to clean from the list below, set the security level and this feature will overwrite free disk space with random data in multiple passes depending on the level set.")));
    m_instruction->setWordWrap(true);
    // Has to precede update() below, whose fitRows() asks the table's model for its row count.
    m_tableView->setModel(m_model);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 16);
    layout->addWidget(m_headerView);
    layout->addWidget(m_instruction);
    layout->addWidget(m_tableView, 1);

    connect(m_mountWatcher, &tw::MountWatcher::volumeMounted, this, [this] { volumesDidChange(); });
    connect(m_mountWatcher, &tw::MountWatcher::volumeUnmounted, this, [this] { volumesDidChange(); });
    update();
}

OPXFreeSpaceCleanerVolumeListController::~OPXFreeSpaceCleanerVolumeListController()
{
    // Items are shared and may outlive the list; without this, a late update would call a
    // destroyed controller.
    for (const auto &item : m_items)
        item->setDelegate(nullptr);
}

OPXFreeSpaceCleanerOptionsWindowController *OPXFreeSpaceCleanerVolumeListController::optionsWindowController()
{
    // Made on first use and connected once; a connection per opening would run sheetDidEnd()
    // several times for one sheet.
    if (!m_optionsWindowController) {
        m_optionsWindowController = new OPXFreeSpaceCleanerOptionsWindowController(this);
        connect(m_optionsWindowController, &OPXFreeSpaceCleanerOptionsWindowController::sheetEnded, this,
                [this](int code) { sheetDidEnd(code); });
    }
    return m_optionsWindowController;
}

bool OPXFreeSpaceCleanerVolumeListController::canAddVolume(const LUNDiskVolume &volume)
{
    const QString protocol = volume.deviceProtocol();
    return protocol == LUNDeviceProtocolPCI || protocol == LUNDeviceProtocolUSB || protocol == LUNDeviceProtocolSATA;
}

void OPXFreeSpaceCleanerVolumeListController::updateList()
{
    // Each file system once: a bind mount of a folder is no volume to wipe.
    const QStringList paths = tw::fileSystemVolumePaths();
    // Rows kept for volumes that went during their run. Such a row lasts until the first rebuild
    // after its run has ended, when it no longer counts as running.
    QList<OPXFreeSpaceCleanerListItem::Ptr> gone;
    for (const auto &item : m_items) {
        // A volume that went while its wipe ran keeps its row: the wipe
        // stops, and the row says why once it has ended.
        if (item->isRunning() && !paths.contains(item->volume().URL().toLocalFile())) {
            item->volumeWentAway();
            gone.append(item);
        } else {
            // New items replace these below, so a wipe in one of them is told to stop rather than
            // go on without a row to show it.
            item->stop();
        }
    }
    QList<OPXFreeSpaceCleanerListItem::Ptr> items;
    for (const QString &path : paths) {
        // The protocol is read from the item's volume, so the item is made first and simply
        // dropped if its volume is not accepted.
        auto item = std::make_shared<OPXFreeSpaceCleanerListItem>(QUrl::fromLocalFile(path), this);
        if (canAddVolume(item->volume()))
            items.append(item);
    }
    // Kept rows go last: three accepted volumes take rows 0 to 2, and one that went is row 3.
    m_items = items + gone;
}

void OPXFreeSpaceCleanerVolumeListController::update()
{
    // The order matters: the model counts the new items, and the heights are then measured for the
    // new rows.
    updateList();
    m_model->reload();
    m_tableView->fitRows();
}

OPXFreeSpaceCleanerListItem::Ptr OPXFreeSpaceCleanerVolumeListController::itemForRow(qint64 row) const
{
    // Any row outside the list, -1 included, gives null, which callers have to expect.
    if (row < 0 || row >= m_items.size())
        return nullptr;
    return m_items.at(row);
}

void OPXFreeSpaceCleanerVolumeListController::clean()
{
    sendEvent(QStringLiteral("freeSpaceCleanerCleanButton"));
    showOptions();
}

void OPXFreeSpaceCleanerVolumeListController::cancel()
{
    sendEvent(QStringLiteral("freeSpaceCleanerStopButton"));
    // The button passes no row; the clicked row decides, and it may have no item by now.
    if (const auto item = clickedItem())
        item->stop();
}

void OPXFreeSpaceCleanerVolumeListController::showOptions()
{
    trackScreenView(QStringLiteral("FreeSpaceCleanerConfiguration"));
    // The volume is the clicked row's now; rows may be rebuilt while the sheet shows.
    m_sheetItem = clickedItem();
    // Lets volumesDidChange() know that there is a sheet to cancel.
    m_sheetOpen = true;
    if (m_sheetItem)
        optionsWindowController()->setVolume(m_sheetItem->volume().localizedName(),
                                              m_sheetItem->volume().URL().toLocalFile());
    // Returns at once; the user's choice arrives later in sheetDidEnd().
    optionsWindowController()->open();
}

void OPXFreeSpaceCleanerVolumeListController::sheetDidEnd(int returnCode)
{
    // Takes the item and clears the member in one step, so a cancelled sheet keeps no item alive,
    // while this copy lasts until the wipe has been started.
    const auto item = std::exchange(m_sheetItem, nullptr);
    m_sheetOpen = false;
    optionsWindowController()->hide();
    // Only code 0, from "Start Clean", goes on to start a wipe.
    if (returnCode != 0)
        return;
    if (item)
        item->startWithEraseLevel(optionsWindowController()->eraseLevel());
}

void OPXFreeSpaceCleanerVolumeListController::volumesDidChange()
{
    // The list is rebuilt whether or not a sheet is open; the item held for the sheet survives
    // this, being shared.
    update();
    if (!m_sheetOpen)
        return;
    // The volume the sheet was opened for may be gone or be another row now:
    // the sheet ends as cancelled, and the user is told why.
    optionsWindowController()->cancel();
    // By now cancel() has run sheetDidEnd(1) through its signal, so the held item and the open
    // flag are cleared before the alert appears.
    QVAlertFactory::alertForMainAppWindowWithTitle(
        localized(QStringLiteral("The volumes have changed")),
        localized(QStringLiteral("A volume was mounted or unmounted while the options were open, so no clean was started. Choose the volume to clean again.")));
}

// Serves painting, measuring and mouse tracking alike, so a row is measured from the same item it
// is drawn from.
void OPXFreeSpaceCleanerVolumeListController::willDisplayCell(OPXFreeSpaceCleanerListItemCell &cell, qint64 row)
{
    const auto item = itemForRow(row);
    cell.setItem(item);
    // A row without an item, or on a solid-state volume, gets an empty action, so its clean slot
    // cannot open the sheet.
    cell.cleanAction = item && !item->volume().isSolidState() ? OPXFreeSpaceCleanerListItemCell::Action([this] { clean(); })
                                                              : OPXFreeSpaceCleanerListItemCell::Action();
    cell.cancelAction = [this] { cancel(); };
}

bool OPXFreeSpaceCleanerVolumeListController::shouldTrackCell(qint64 row)
{
    // The callbacks carry no row, so it has to be stored at the press, before any of them can run.
    m_clickedRow = row;
    return true;
}

void OPXFreeSpaceCleanerVolumeListController::listItemDidUpdate(OPXFreeSpaceCleanerListItem *item)
{
    for (qsizetype row = 0; row < m_items.size(); ++row) {
        // Matched by identity: an update from an item that a rebuild has replaced finds no row and
        // does nothing.
        if (m_items.at(row).get() == item) {
            m_tableView->fitRows(); // its texts may have changed
            m_model->reloadRow(int(row));
            return;
        }
    }
}
