/*
 * Shows one cleaner's leaves in a table and writes the user's ticks straight into the leaf nodes.
 * The constructor copies the group's list, sorts the copy and fills the table from it; from then
 * on a table row number is an index into that copy, which the context menu, the preview and the
 * tick handling rely on. A tick changes one leaf, the pop-up changes them all and refills the
 * table, and both paths end by recomputing the pop-up's state and announcing the change. A flag
 * set during refills keeps the table's own change signals from being taken for ticks.
 */
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupDetailedResultsWindowController.h"

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPlugin.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupViewController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXResultsContextMenu.h"
#include "Common/LUNByteCountFormatter.h"
#include "Platform/Desktop/ui/QuickLook.h"
#include "Platform/Desktop/ui/QuickLookFollower.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/OPXConstants.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXInfoViewController.h"
#include "core/ui/Controls/OPXPopover.h"
#include "core/ui/Controls/OPXThreeStatePopup.h"

#include <QCheckBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
QString loc(const char *key)
{
    return OPXQuickCleanupViewController::localized(QString::fromUtf8(key));
}
} // namespace

// The node must not be null, as its values are read here and in later calls. Its cleaner may be
// null; the backup box is then hidden and the screen name empty.
OPXQuickCleanupDetailedResultsWindowController::OPXQuickCleanupDetailedResultsWindowController(
    OPXQuickCleanupNode::Ptr pluginNode, QWidget *parent)
    : QDialog(parent)
    , m_pluginNode(std::move(pluginNode))
    , m_pluginIcon(new QLabel(this))
    , m_pluginTitle(new QLabel(this))
    , m_infoImage(new QToolButton(this))
    , m_popup(new OPXThreeStatePopup(this))
    , m_backupButton(new QCheckBox(this))
    , m_tableView(new QTableWidget(this))
    , m_quickLookButton(new QPushButton(this))
    , m_continueButton(new OPXColoredButton(this))
{
    setWindowModality(Qt::WindowModal);
    // Arranged once, largest first; not re-sorted afterwards.
    m_arranged = m_pluginNode->children();
    // Only the copy is reordered; the leaves themselves stay shared with the group. The stable
    // sort keeps equal sizes in their order: leaves of 5, 9 and 5 bytes become 9, 5, 5 with the
    // first 5 still ahead. Table sorting has to stay off, since it would part the row numbers from
    // this list.
    std::stable_sort(m_arranged.begin(), m_arranged.end(),
                     [](const OPXQuickCleanupNode::Ptr &a, const OPXQuickCleanupNode::Ptr &b) {
                         return a->size() > b->size();
                     });

    m_pluginIcon->setPixmap(OPXQuickCleanupViewController::iconNamed(m_pluginNode->iconName()).pixmap(32, 32));
    m_pluginTitle->setText(m_pluginNode->title());
    setWindowTitle(m_pluginNode->title());
    QFont titleFont = m_pluginTitle->font();
    titleFont.setBold(true);
    m_pluginTitle->setFont(titleFont);
    m_infoImage->setIcon(QIcon::fromTheme(QStringLiteral("dialog-information")));
    // A tool button shows its text when its icon is null, so the letter appears where the icon
    // theme has no such image.
    m_infoImage->setText(QStringLiteral("i"));
    m_infoImage->setAutoRaise(true);
    m_infoImage->setToolTip(m_pluginNode->info());
    m_continueButton->makePurple();
    m_continueButton->setText(loc("Continue"));
    m_backupButton->setText(loc("Create Backup"));
    m_quickLookButton->setText(loc("Quick Look"));
    const OPXQuickCleanupPlugin *plugin = m_pluginNode->plugin();
    // Ticked before the toggled signal is connected below, so this does not write to the cleaner.
    // The box is visible only when the cleaner's switch is on, so a visible box starts in
    // agreement with it. Visibility is not updated later: after unticking, the box stays and can
    // be ticked again.
    m_backupButton->setChecked(true);
    m_backupButton->setVisible(plugin && plugin->doesBackup());

    m_tableView->setColumnCount(4);
    m_tableView->setHorizontalHeaderLabels({QString(), loc("Name"), loc("Size"), loc("Path")});
    m_tableView->verticalHeader()->hide();
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->horizontalHeader()->setSectionResizeMode(CheckColumn, QHeaderView::ResizeToContents);
    m_tableView->horizontalHeader()->setSectionResizeMode(NameColumn, QHeaderView::Interactive);
    m_tableView->horizontalHeader()->setSectionResizeMode(SizeColumn, QHeaderView::ResizeToContents);
    m_tableView->horizontalHeader()->setSectionResizeMode(PathColumn, QHeaderView::Stretch);
    m_tableView->setColumnWidth(NameColumn, 220);
    m_tableView->setWordWrap(false);
    m_tableView->setTextElideMode(Qt::ElideMiddle);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Turns the table's rows into file paths through the sorted copy; a row outside the list adds
    // nothing, and a leaf with several files adds them all.
    m_contextMenu = new OPXResultsContextMenu(
        m_tableView,
        [this](const QModelIndexList &rows) {
            QStringList paths;
            for (const QModelIndex &row : rows) {
                if (row.row() >= 0 && row.row() < m_arranged.size())
                    paths << m_arranged.at(row.row())->filePaths();
            }
            return paths;
        },
        OPXResultsContextMenu::Outside::Nothing);

    auto *header = new QHBoxLayout;
    header->addWidget(m_pluginIcon);
    header->addWidget(m_pluginTitle);
    header->addWidget(m_infoImage);
    header->addStretch();
    auto *controls = new QHBoxLayout;
    controls->addWidget(m_popup);
    controls->addWidget(m_backupButton);
    controls->addStretch();
    controls->addWidget(m_quickLookButton);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_continueButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addLayout(controls);
    layout->addWidget(m_tableView, 1);
    layout->addLayout(bottom);
    resize(820, 520);

    connect(m_popup, &OPXThreeStatePopup::triggered, this, [this] { checkUncheckAction(); });
    // Only ticks by the user should get through: without the flag, a change signalled while
    // reloadTable() fills the check column would mark the leaf again and post a selection change
    // for each row. Changes in the other columns carry no mark.
    connect(m_tableView, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (!m_reloading && item->column() == CheckColumn)
            setRowChecked(item->row(), item->checkState() == Qt::Checked);
    });
    connect(m_quickLookButton, &QPushButton::clicked, this, &OPXQuickCleanupDetailedResultsWindowController::quickLook);
    connect(m_infoImage, &QToolButton::clicked, this, &OPXQuickCleanupDetailedResultsWindowController::infoButtonAction);
    connect(m_continueButton, &QAbstractButton::clicked, this,
            &OPXQuickCleanupDetailedResultsWindowController::continueAction);
    connect(m_backupButton, &QCheckBox::toggled, this, [this](bool on) {
        if (OPXQuickCleanupPlugin *cleaner = m_pluginNode->plugin())
            cleaner->setDoesBackup(on);
    });

    reloadTable();
    // The lambda reads the selection whenever it is called, so the follower gets the current files
    // and not those selected at creation.
    new tw::QuickLookFollower(m_tableView, [this] { return previewPaths(); });
    // Also announces a selection change, so opening the sheet posts the notification before any
    // mark has been touched.
    updatedSegmentedControl();
}

OPXQuickCleanupDetailedResultsWindowController::~OPXQuickCleanupDetailedResultsWindowController()
{
    // The pointer clears itself when the pop-over is destroyed elsewhere, so it is not deleted
    // twice; deleting null does nothing.
    delete m_popover;
}

// Rebuilds every row from the leaves' current marks. The table owns the items handed to setItem()
// and deletes those they replace, so repeated calls do not pile up items. The flag must be raised
// before the first item goes in and lowered after the last.
void OPXQuickCleanupDetailedResultsWindowController::reloadTable()
{
    m_reloading = true;
    m_tableView->setRowCount(int(m_arranged.size()));
    const QFileIconProvider iconProvider;
    for (int row = 0; row < m_arranged.size(); ++row) {
        const OPXQuickCleanupNode::Ptr &leaf = m_arranged.at(row);
        auto *check = new QTableWidgetItem;
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        // Only a mark of 1 shows as ticked; any other value shows as an empty box.
        check->setCheckState(leaf->checkState() == 1 ? Qt::Checked : Qt::Unchecked);
        m_tableView->setItem(row, CheckColumn, check);
        auto *name = new QTableWidgetItem(leaf->title());
        QIcon icon = OPXQuickCleanupViewController::iconNamed(leaf->iconName());
        // The leaf's named image comes first; without one, the system's icon for its first file is
        // used. value(0) gives an empty string for a leaf without paths, where at(0) would be out
        // of range.
        if (icon.isNull())
            icon = iconProvider.icon(QFileInfo(leaf->filePaths().value(0)));
        name->setIcon(icon);
        // The files the row removes, one a line: a leftover or a language row
        // may stand for many folders, of which the first few are listed.
        const QString paths = leaf->filePathsText();
        name->setToolTip(paths);
        m_tableView->setItem(row, NameColumn, name);
        auto *size = new QTableWidgetItem(LUNByteCountFormatter::stringFromByteCount(qint64(leaf->size()), 0));
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_tableView->setItem(row, SizeColumn, size);
        auto *path = new QTableWidgetItem(paths);
        path->setToolTip(paths);
        m_tableView->setItem(row, PathColumn, path);
    }
    m_tableView->resizeRowsToContents();
    m_reloading = false;
}

int OPXQuickCleanupDetailedResultsWindowController::popupStateForGroup(const OPXQuickCleanupNode &group)
{
    // Unlike the group's own mark, a group without leaves reads checked here.
    const quint64 n = quint64(group.children().size());
    // The order of the tests matters for an empty group, where both counts equal n = 0 and the
    // first test wins. With 3 leaves, 3 checked gives On, 3 unchecked gives Off, and 2 checked
    // with 1 unchecked gives Mixed.
    if (group.countCheckedChildren() == n)
        return OPXThreeStatePopup::On;
    if (group.countUncheckedChildren() == n)
        return OPXThreeStatePopup::Off;
    return OPXThreeStatePopup::Mixed;
}

// Callers change the marks first, so whoever hears the notification or the signal already reads
// the new ones. It derives the pop-up's state from the leaves and changes no mark itself.
void OPXQuickCleanupDetailedResultsWindowController::updatedSegmentedControl()
{
    m_popup->setState(popupStateForGroup(*m_pluginNode));
    tw::NotificationCenter::defaultCenter().postNotification(OPXQuickCleanupPlugin::kSelectionDidChangeNotification);
    emit selectionDidChange();
}

// The pop-up's state is the input here, then gets recomputed from the resulting marks, so a Mixed
// choice does not linger once all leaves agree. Refilling the table under the flag means one
// announcement for the whole list instead of one per row.
void OPXQuickCleanupDetailedResultsWindowController::checkUncheckAction()
{
    for (const OPXQuickCleanupNode::Ptr &leaf : m_arranged)
        leaf->setCheckState(m_popup->state());
    reloadTable();
    updatedSegmentedControl();
}

// Does not write the table's check box, which already shows the new state when the call comes from
// a tick. Rows outside the list are ignored.
void OPXQuickCleanupDetailedResultsWindowController::setRowChecked(int row, bool checked)
{
    if (row < 0 || row >= m_arranged.size())
        return;
    m_arranged.at(row)->setCheckState(checked ? 1 : 0);
    updatedSegmentedControl();
}

QStringList OPXQuickCleanupDetailedResultsWindowController::previewPaths() const
{
    QStringList paths;
    QList<int> rows;
    for (const QModelIndex &index : m_tableView->selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model does not promise row order, so the rows are sorted to give the files in
    // the order shown: selecting row 4 and then row 1 still lists the files of row 1 first.
    std::sort(rows.begin(), rows.end());
    for (int row : rows) {
        for (const QString &path : m_arranged.at(row)->filePaths()) {
            // Files that have gone since the leaves were made are left out, so the list can be
            // empty even with rows selected.
            if (!path.isEmpty() && QFileInfo::exists(path))
                paths.append(path);
        }
    }
    return paths;
}

void OPXQuickCleanupDetailedResultsWindowController::quickLook()
{
    tw::showQuickLook(previewPaths(), this);
}

void OPXQuickCleanupDetailedResultsWindowController::infoButtonAction()
{
    // Removes the previous pop-over first, so repeated clicks leave at most one, showing the
    // current text.
    delete m_popover;
    auto *content = new OPXInfoViewController(300, 10);
    content->setText(m_pluginNode->info());
    auto *popover = new OPXPopover(content, this);
    m_popover = popover;
    popover->showRelativeTo(m_infoImage);
}

void OPXQuickCleanupDetailedResultsWindowController::continueAction()
{
    // The pop-over may never have been opened or may be gone already, hence the test. The marks
    // were written as they were set, so accepting has nothing left to apply.
    if (m_popover)
        m_popover->close();
    accept();
}

void OPXQuickCleanupDetailedResultsWindowController::track()
{
    trackScreenView(screenName());
}

QString OPXQuickCleanupDetailedResultsWindowController::screenName() const
{
    return screenNameForPlugin(m_pluginNode->plugin());
}

// Static, so the name can be found without opening a sheet. A null cleaner and an identifier
// missing from the table both give an empty string, which track() passes on as it is; a new
// cleaner needs an entry here to get a name.
QString OPXQuickCleanupDetailedResultsWindowController::screenNameForPlugin(const OPXQuickCleanupPlugin *plugin)
{
    if (!plugin)
        return {};
    static const QHash<QString, QString> names{
        {kOPXBinariesCleanerIdentifier, QStringLiteral("QuickCleanupResultsDetailsBinary")},
        {kOPXCachesCleanerIdentifier, QStringLiteral("QuickCleanupResultsDetailsCache")},
        {kOPXJunkFilesCleanerIdentifier, QStringLiteral("QuickCleanupResultsDetailsJunk")},
        {kOPXLanguagesCleanerIdentifier, QStringLiteral("QuickCleanupResultsDetailsLanguages")},
        {kOPXLogsCleanerIdentifier, QStringLiteral("QuickCleanupResultsDetailsLogs")},
        {kOPXBrokenPreferencesCleanerIdentifier, QStringLiteral("QuickCleanupResultsDetailsBrokenPreferences")},
        {kOPXLeftoverItemsCleanerIdentifier, QStringLiteral("QuickCleanupResultsDetailsLeftoverItemsPlugin")},
        {kOPXLeftoverLoginItemsCleanerIdentifier,
         QStringLiteral("QuickCleanupResultsDetailsLeftoverLoginItemsPlugin")},
        {kOPXiOSPhotoCacheCleanerIdentifier, QStringLiteral("QuickCleanupResultsDetailsiOSPhotoCachePlugin")},
    };
    return names.value(plugin->identifier());
}
