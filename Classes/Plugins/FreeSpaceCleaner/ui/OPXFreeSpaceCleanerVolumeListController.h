#pragma once
// The free-space wiper's volume screen: a header, an instruction and one
// row per mounted PCI, USB or SATA volume, drawn by the list item cell, each
// as high as its texts need. The list is rebuilt (and every wipe under way
// stopped) whenever a volume is mounted or unmounted; a volume that went
// away while its wipe ran keeps its row, which says so once the wipe has
// ended, until the list is rebuilt again. A row's clean button opens the options sheet, whose
// "Start Clean" starts a wipe of the volume of the row clicked when the sheet
// opened; a mount change while the sheet shows cancels it with a message.
// The stop button stops a wipe.
//
// Main thread. Items are shared with the runs they started (a dropped item
// still stores its result); the controller clears their delegate when it
// goes.

#include "Classes/Plugins/FreeSpaceCleaner/OPXFreeSpaceCleanerListItem.h"
#include "core/ui/Boxed/OPXBoxedViewController.h"

#include <QAbstractTableModel>
#include <QList>
#include <QTableView>

class OPXFreeSpaceCleanerListItemCell;
class OPXFreeSpaceCleanerOptionsWindowController;
class OPXPluginHeaderView;
class QLabel;

namespace tw {
class MountWatcher;
}

class OPXFreeSpaceCleanerVolumeListController;

// The rows; one column, drawn by the cell.
class OPXFreeSpaceCleanerVolumeListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit OPXFreeSpaceCleanerVolumeListModel(OPXFreeSpaceCleanerVolumeListController *controller);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    void reload();
    void reloadRow(int row);

private:
    OPXFreeSpaceCleanerVolumeListController *m_controller;
};

// The table: paints each row with the cell and tracks presses on its buttons
// until release.
class OPXFreeSpaceCleanerTableView : public QTableView {
    Q_OBJECT

public:
    explicit OPXFreeSpaceCleanerTableView(OPXFreeSpaceCleanerVolumeListController *controller, QWidget *parent = nullptr);
    ~OPXFreeSpaceCleanerTableView() override;
    OPXFreeSpaceCleanerListItemCell &cell() { return *m_cell; }
    // The row's frame in the viewport's coordinates.
    QRectF cellFrame(int row) const;
    // The height a row's texts need at the table's width (the cell's).
    int heightForRow(int row) const;
    // Makes every row that high.
    void fitRows();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    OPXFreeSpaceCleanerVolumeListController *m_controller;
    std::unique_ptr<OPXFreeSpaceCleanerListItemCell> m_cell; // the cell being tracked
    int m_trackedRow = -1;
};

class OPXFreeSpaceCleanerVolumeListController : public OPXBoxedViewController,
                                                public OPXFreeSpaceCleanerListItemDelegate {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 96;

    explicit OPXFreeSpaceCleanerVolumeListController(QWidget *parent = nullptr);
    ~OPXFreeSpaceCleanerVolumeListController() override;

    OPXPluginHeaderView *headerView() const { return m_headerView; }
    QLabel *instruction() const { return m_instruction; }
    OPXFreeSpaceCleanerTableView *tableView() const { return m_tableView; }
    OPXFreeSpaceCleanerOptionsWindowController *optionsWindowController();
    tw::MountWatcher *mountWatcher() const { return m_mountWatcher; }
    const QList<OPXFreeSpaceCleanerListItem::Ptr> &items() const { return m_items; }
    qint64 clickedRow() const { return m_clickedRow; }

    void updateList();
    void update();
    OPXFreeSpaceCleanerListItem::Ptr itemForRow(qint64 row) const;
    OPXFreeSpaceCleanerListItem::Ptr clickedItem() const { return itemForRow(m_clickedRow); }
    static bool canAddVolume(const LUNDiskVolume &volume);

    // The cell's actions.
    void clean();
    void cancel();
    void showOptions();
    void sheetDidEnd(int returnCode);
    // The item the open sheet would wipe; none when no sheet shows.
    OPXFreeSpaceCleanerListItem::Ptr sheetItem() const { return m_sheetItem; }
    // A volume was mounted or unmounted: rebuilds the list and cancels an
    // open sheet, telling the user.
    void volumesDidChange();

    // Sets the cell up for a row: its item, its actions (no clean action on a
    // solid-state volume).
    void willDisplayCell(OPXFreeSpaceCleanerListItemCell &cell, qint64 row);
    // A press on a row starts tracking its cell.
    bool shouldTrackCell(qint64 row);

    void listItemDidUpdate(OPXFreeSpaceCleanerListItem *item) override;

private:
    OPXPluginHeaderView *m_headerView;
    QLabel *m_instruction;
    OPXFreeSpaceCleanerVolumeListModel *m_model;
    OPXFreeSpaceCleanerTableView *m_tableView;
    OPXFreeSpaceCleanerOptionsWindowController *m_optionsWindowController = nullptr;
    tw::MountWatcher *m_mountWatcher;
    QList<OPXFreeSpaceCleanerListItem::Ptr> m_items;
    qint64 m_clickedRow = -1;
    OPXFreeSpaceCleanerListItem::Ptr m_sheetItem;
    bool m_sheetOpen = false;
};
