/*
 * Shows the items a scan found as a tree of cleaners and runs the removal of the marked ones.
 * reload() fills the tree from the driver, and update() then derives the header line, buttons and
 * bottom label from it and from the driver. A removal goes from remove() through the helper check
 * to startRemoval(), which queues the cleaners' work; their reports come back as notifications to
 * pluginDidRemoveItem(), and incrementProgress() ends the run once as many have arrived as items
 * were marked. The flags m_confirming, m_checking and m_removing mark the stages in between and
 * keep the buttons disabled meanwhile.
 */
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupResultsViewController.h"

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPreferences.h"
#include "Classes/Plugins/QuickCleanup/Tree/OPXQuickCleanupTreeController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupCells.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupDetailedResultsWindowController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXResultsContextMenu.h"
#include "Common/LUNByteCountFormatter.h"
#include "Common/LUNUtil.h"
#include "Platform/Desktop/ui/QuickLookFollower.h"
#include "Platform/Foundation/DistributedNotificationCenter.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/LaunchServices/Trash.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/Design/OPXDesignDefines.h"
#include "core/Extensions/OPXRemovalSummary.h"
#include "core/OPXConstants.h"
#include "core/PrivilegedHelper/OPXFileManager.h"
#include "core/PrivilegedHelper/OPXHelperCheck.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "core/ui/Alerts/QVAlertFactory.h"
#include "core/ui/Controls/OPXBottomBarView.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXPluginHeaderView.h"
#include "core/ui/Controls/OPXPluginProgressView.h"
#include "core/ui/Controls/OPXQtDesign.h"
#include "core/ui/Controls/OPXView.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMutex>
#include <QPointer>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Appended to "Clean Now" only; the leading spaces keep the mark clear of the text.
const QString kCheckMark = QStringLiteral("   \u2713");

} // namespace

// Static, so the check is not tied to one screen: continueRemoval() reaches it through
// OPXHelperCheck::run().
void OPXQuickCleanupResultsViewController::setHelperCheck(HelperCheck check)
{
    OPXHelperCheck::setCheck(std::move(check));
}

// Members are initialized in the order the header declares them, not in the order of this list.
// m_bottomView must therefore stay declared before the label and the two buttons that take it as
// their parent.
OPXQuickCleanupResultsViewController::OPXQuickCleanupResultsViewController(QWidget *parent)
    : OPXQuickCleanupViewController(parent)
    , m_treeController(new OPXQuickCleanupTreeController(this))
    , m_titleView(new OPXPluginHeaderView(QSize(600, kHeaderHeight), this))
    , m_coloredView(new OPXView(this))
    , m_tableView(new QTreeView(this))
    , m_progressView(new OPXPluginProgressView(600, this))
    , m_bottomView(new OPXBottomBarView(this))
    , m_spaceLabel(new QLabel(m_bottomView))
    , m_backButton(new OPXColoredButton(m_bottomView))
    , m_removeButtonTop(new OPXColoredButton(this))
    , m_removeButtonBottom(new OPXColoredButton(m_bottomView))
{
    // The handler captures this, so the registration must not outlive the screen; the destructor
    // takes it back.
    tw::NotificationCenter::defaultCenter().addObserver(
        this, OPXQuickCleanupPlugin::kPluginDidRemoveItemNotification, nullptr,
        [this](const tw::Notification &n) { pluginDidRemoveItem(n.object, n.userInfo); });

    m_titleView->setLogoNamed(QStringLiteral("quick-cleanup-logo"));
    m_titleView->setTitle(localized(QStringLiteral("63re80xj53-name"), QStringLiteral("Quick Cleanup")));
    m_progressView->setIndeterminate(false);
    m_progressView->setInfo(localized(QStringLiteral("Removing selected files…")));
    m_progressView->hide();
    m_backButton->setText(localized(QStringLiteral("Start Over")));
    m_removeButtonTop->makePurple();
    m_removeButtonBottom->makePurple();
    m_coloredView->setBackgroundColor(OPXToQColor(OPXDesignDefines::yellowBoxColor()));
    m_coloredView->setFixedHeight(6);

    // The model has to be set first: the header has no sections to give a resize mode to until
    // then, and the selection model used by the preview below comes with it.
    m_tableView->setModel(m_treeController);
    m_tableView->setHeaderHidden(true);
    // A tree view stretches its last column by default, which would override the fixed width of
    // the size column; the name column takes the spare room instead.
    m_tableView->header()->setStretchLastSection(false);
    m_tableView->header()->setSectionResizeMode(OPXQuickCleanupTreeController::NameColumn, QHeaderView::Stretch);
    m_tableView->header()->setSectionResizeMode(OPXQuickCleanupTreeController::SizeColumn, QHeaderView::Fixed);
    m_tableView->setColumnWidth(OPXQuickCleanupTreeController::SizeColumn, 110);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto *cell = new OPXPluginGroupCellDelegate(m_tableView);
    cell->setRoles(OPXQuickCleanupTreeController::SubtitleRole, OPXQuickCleanupTreeController::LinkRole,
                   OPXQuickCleanupTreeController::IconNameRole);
    m_tableView->setItemDelegateForColumn(OPXQuickCleanupTreeController::NameColumn, cell);
    // A row number is a group index only at the top level. The third item below a cleaner also has
    // row 2, and without the parent test its link would open the details of the third cleaner.
    connect(cell, &OPXPluginGroupCellDelegate::linkClicked, this, [this](const QModelIndex &index) {
        if (!index.parent().isValid())
            showDetails(index.row());
    });
    // Space previews the selected items whose files exist; a cleaner's row
    // has no file of its own and previews nothing.
    new tw::QuickLookFollower(m_tableView, [this] {
        QStringList paths;
        for (const QModelIndex &row : m_tableView->selectionModel()->selectedRows()) {
            const OPXQuickCleanupNode *node = m_treeController->nodeForIndex(row);
            if (node && node->isLeaf()) {
                for (const QString &path : node->filePaths()) {
                    if (QFileInfo::exists(path))
                        paths << path;
                }
            }
        }
        return paths;
    });
    // Unlike the preview above, the menu also takes the paths of a cleaner's row and does not
    // check that the files still exist.
    m_contextMenu = new OPXResultsContextMenu(
        m_tableView,
        [this](const QModelIndexList &rows) {
            QStringList paths;
            for (const QModelIndex &row : rows) {
                if (const OPXQuickCleanupNode *node = m_treeController->nodeForIndex(row))
                    paths << node->filePaths();
            }
            return paths;
        },
        OPXResultsContextMenu::Outside::SelectedRows);
    // Only changes made by the user arrive here; checkButtonClick() refreshes the screen and
    // passes the news on.
    connect(m_treeController, &OPXQuickCleanupTreeController::checkStateChangedByUser, this,
            &OPXQuickCleanupResultsViewController::checkButtonClick);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 12, 0);
    top->addWidget(m_titleView, 1);
    top->addWidget(m_removeButtonTop);
    auto *bottom = new QHBoxLayout(m_bottomView);
    bottom->addWidget(m_spaceLabel, 1);
    bottom->addWidget(m_backButton);
    bottom->addWidget(m_removeButtonBottom);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(top);
    layout->addWidget(m_coloredView);
    layout->addWidget(m_tableView, 1);
    layout->addWidget(m_progressView);
    layout->addWidget(m_bottomView);

    for (OPXColoredButton *button : {m_removeButtonTop, m_removeButtonBottom})
        connect(button, &QAbstractButton::clicked, this, &OPXQuickCleanupResultsViewController::removeButtonClicked);
    connect(m_backButton, &QAbstractButton::clicked, this, &OPXQuickCleanupResultsViewController::back);
}

OPXQuickCleanupResultsViewController::~OPXQuickCleanupResultsViewController()
{
    // The observer goes first, so no report can reach a half-destroyed screen.
    tw::NotificationCenter::defaultCenter().removeObserver(this);
    // m_detailedResults is a QPointer: it is null if the sheet has already gone, and deleting null
    // does nothing.
    delete m_detailedResults;
}

// Turns backup on before a removal can start from this screen; pluginDidRemoveItem() later asks
// the reporting cleaner's doesBackup() to tell restorable items from those gone for good. The
// closing reload() ends in update(), so label and buttons are refreshed once more with the tree
// filled.
void OPXQuickCleanupResultsViewController::managerDidChange()
{
    m_titleView->setSubtitle(subtitleString());
    // Every restore-capable cleaner backs up from here on.
    if (QCManager())
        QCManager()->setDoesBackup(true);
    updateSpaceLabel();
    updateButtons();
    reload();
}

void OPXQuickCleanupResultsViewController::reload()
{
    // Without a driver the tree is given an empty list, which drops the rows of an earlier scan.
    m_treeController->setContent(QCManager() ? OPXQuickCleanupTreeController::groupsForManager(*QCManager())
                                             : QList<OPXQuickCleanupNode::Ptr>());
    update();
}

// Hides QWidget::update(): calling update() on this class refreshes the texts and buttons, it is
// not a repaint request.
void OPXQuickCleanupResultsViewController::update()
{
    updateInfo();
    updateButtons();
    updateSpaceLabel();
}

void OPXQuickCleanupResultsViewController::updateInfo()
{
    m_titleView->setInfo(infoText());
}

// Not a plain getter: each call also posts the marked count, so call it only when the selection
// should be announced.
QString OPXQuickCleanupResultsViewController::infoText()
{
    quint64 count = 0;
    quint64 bytes = 0;
    for (const OPXQuickCleanupNode::Ptr &group : m_treeController->groupNodes()) {
        count += group->countCheckedChildren();
        bytes += group->sizeCheckedChildren();
    }
    // Posted ahead of the early return below, so that a count of 0 is announced too.
    tw::DistributedNotificationCenter::defaultCenter().postNotification(
        kOPXQuickCleanupNotification, {{kOPXEnabledItemCountKey, QVariant::fromValue(count)}});
    if (count == 0)
        return localized(QStringLiteral("No items selected for removal"));

    const QString key = QStringLiteral("SelectionDescription");
    QString format = LUNUtil::pluralizedString(key, count);
    if (format.startsWith(key)) // no entry in the string table
        format = count == 1 ? QStringLiteral("%lu item selected for removal, %@")
                            : QStringLiteral("%lu items selected for removal, %@");
    const QString size = LUNByteCountFormatter::stringFromByteCount(qint64(bytes), 0);
    // The string may carry the count as either %lu or %ld, so both are replaced. The size goes in
    // last, so its text is not searched for count marks. With 3 marked items and a size of "12
    // MB", the fallback reads "3 items selected for removal, 12 MB".
    return format.replace(QStringLiteral("%lu"), QString::number(count))
        .replace(QStringLiteral("%ld"), QString::number(count))
        .replace(QStringLiteral("%@"), size);
}

// Shows how many items the driver holds, marked or not, so changing a mark leaves the number as it
// is.
void OPXQuickCleanupResultsViewController::updateSpaceLabel()
{
    QFont bold = m_spaceLabel->font();
    bold.setBold(true);
    if (QCManager() && QCManager()->itemsCount() != 0) {
        // The bold tag makes the label rich text, so the localized parts are escaped; otherwise a
        // "<" or "&" in a translation would be read as markup.
        m_spaceLabel->setText(QStringLiteral("<b>%1</b> %2 %3")
                                  .arg(localized(QStringLiteral("Attention!")).toHtmlEscaped())
                                  .arg(QCManager()->itemsCount())
                                  .arg(localized(QStringLiteral("Issues found")).toHtmlEscaped()));
    } else {
        m_spaceLabel->setText(QStringLiteral("<b>%1</b>").arg(
            localized(QStringLiteral("Congratulations! Nothing to remove")).toHtmlEscaped()));
    }
    m_spaceLabel->setAlignment(Qt::AlignCenter);
}

void OPXQuickCleanupResultsViewController::updateButtons()
{
    const bool hasItems = QCManager() && QCManager()->itemsCount() != 0;
    for (OPXColoredButton *button : {m_removeButtonTop, m_removeButtonBottom}) {
        if (hasItems) {
            button->setText(localized(QStringLiteral("Clean Now")) + kCheckMark);
            // With items found but none marked there is nothing to clean, so both buttons are
            // greyed out. "Continue" below needs no selection.
            button->setEnabled(QCManager()->containsCheckedItems());
        } else {
            button->setText(localized(QStringLiteral("Continue")));
            button->setEnabled(true);
        }
    }
    // Without items the other buttons read "Continue" and already lead to back(), so a second way
    // there is hidden.
    m_backButton->setVisible(hasItems);
    // Must come after the loop above, which enables the buttons by the selection alone; here a
    // removal under way, or about to start, overrules it.
    if (m_removing || m_checking || m_confirming) {
        m_removeButtonTop->setEnabled(false);
        m_removeButtonBottom->setEnabled(false);
        m_backButton->setEnabled(false);
    } else {
        m_backButton->setEnabled(true);
    }
    // Same width for the three, the larger of the fitted ones.
    m_backButton->sizeToFit();
    m_removeButtonBottom->sizeToFit();
    const int width = std::max(m_backButton->width(), m_removeButtonBottom->width());
    for (OPXColoredButton *button : {m_backButton, m_removeButtonTop, m_removeButtonBottom})
        button->setFixedWidth(width);
}

// Leads straight to remove(), without the question that removeWithConfirmation() may ask.
void OPXQuickCleanupResultsViewController::removeButtonClicked()
{
    // With nothing found the buttons read "Continue" and lead home.
    if (!QCManager() || QCManager()->itemsCount() == 0) {
        back();
        return;
    }
    remove();
}

void OPXQuickCleanupResultsViewController::removeWithConfirmation()
{
    // A call during any stage of a removal is dropped, so a second sheet cannot open over the
    // first.
    if (m_checking || m_removing || m_confirming)
        return;
    if (OPXQuickCleanupPreferences::shouldPrompt())
        confirmRemoval();
    else
        remove();
}

void OPXQuickCleanupResultsViewController::confirmRemoval()
{
    std::unique_ptr<OPXAlert> alert = removalConfirmation();
    OPXAlert *shown = alert.release(); // the presenter owns it from here
    // The sheet is answered later, when the screen may have been destroyed; the callback therefore
    // goes through this guard and not through this.
    QPointer<OPXQuickCleanupResultsViewController> guard(this);
    m_confirming = true;
    updateButtons();
    OPXAlertPresenter::beginSheet(shown, QVAlertFactory::keyWindow(), [guard, shown](int returnCode) {
        // Read before the guard test and whatever button was pressed: the choice not to be asked
        // again is kept even if the user cancels or the screen has gone.
        if (shown->isSuppressed())
            OPXQuickCleanupPreferences::setShouldPrompt(false);
        if (!guard)
            return;
        guard->m_confirming = false;
        guard->updateButtons();
        if (returnCode == OPXAlertFirstButtonReturn)
            guard->remove();
    });
}

void OPXQuickCleanupResultsViewController::remove()
{
    // Recorded on every call, also when continueRemoval() then ignores it because a removal is
    // already under way.
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"),
               QStringLiteral("quickCleanupRemoveButton"));
    continueRemoval();
}

void OPXQuickCleanupResultsViewController::continueRemoval()
{
    if (m_checking || m_removing)
        return;
    // Covers the time between the request and the check's answer, when m_removing is still false;
    // without it a second request could start a second removal.
    m_checking = true;
    updateButtons();
    QPointer<OPXQuickCleanupResultsViewController> guard(this);
    // Takes the check's answer. An error ends the attempt before anything is queued, so the tree
    // and its marks stay as they were and the user can try again.
    auto done = [guard](const tw::OptionalError &error) {
        if (!guard)
            return;
        guard->m_checking = false;
        if (error) {
            // Said out loud: a silent stop would look like a hang.
            const QString reason = error->localizedDescription;
            guard->updateButtons();
            emit guard->removalRefused(reason);
            QVAlertFactory::alertForMainAppWindowWithTitle(
                QStringLiteral("Quick Cleanup could not remove the selected items"), reason);
            return;
        }
        guard->startRemoval();
    };
    OPXHelperCheck::run(done);
}

void OPXQuickCleanupResultsViewController::startRemoval()
{
    OPXQuickCleanupManager *manager = QCManager();
    if (!manager)
        return;
    // The stored figure covers one removal: it restarts here and incrementSpaceRecoveredByValue()
    // adds to it item by item.
    OPXQuickCleanupPreferences::setSpaceRecovered(0);
    quint64 sum = 0;
    m_removedCount = 0;
    m_removedBytes = 0;
    m_cleanedNames.clear();
    m_kept = {};
    m_restorableCount = 0;
    m_trashEmptied = false;
    m_helperFailure.reset();
    m_trashFolders.clear();
    // Taken once, before anything is removed; noteRemoved() compares item paths with this list.
    for (const tw::TrashFolder &trash : tw::allTrashFolders())
        m_trashFolders.append(trash.files);
    for (OPXQuickCleanupPlugin *plugin : manager->enabledPlugins()) {
        // The removals below are queued, not run here, so the sum is complete, and the flag and
        // total are set, before a cleaner on this thread can send its first report. Two cleaners
        // with 3 and 2 marked items give a total of 5.
        sum += plugin->checkedCount();
        // Each cleaner starts on its own later turn; it runs even when this
        // screen has gone by then.
        QMetaObject::invokeMethod(plugin, [plugin] { plugin->remove(); }, Qt::QueuedConnection);
    }
    // With nothing marked no report is due that could end the run, so the removing state is not
    // entered and the band stays hidden.
    if (sum != 0) {
        m_removing = true;
        m_progressTotal = sum;
        m_progressCompleted = 0;
        showProgressView();
    }
    updateButtons();
}

void OPXQuickCleanupResultsViewController::incrementSpaceRecoveredByValue(quint64 bytes)
{
    // The lock is shared by all calls and spans both the read and the write. Without it, two
    // overlapping additions of 30 and 20 to 100 could both read 100, and one of them would be
    // lost.
    static QMutex lock;
    QMutexLocker locker(&lock);
    OPXQuickCleanupPreferences::setSpaceRecovered(OPXQuickCleanupPreferences::spaceRecovered() + bytes);
}

// Handles one item's report, whether it went, failed or went in part. The counters and the list of
// what stayed change only while this screen's own removal runs, but the tree and texts follow
// reports at other times too.
void OPXQuickCleanupResultsViewController::pluginDidRemoveItem(QObject *plugin, const QVariantMap &userInfo)
{
    const OPXQuickCleanupItem::Ptr item = OPXQuickCleanupItem::fromVariant(userInfo.value(OPXQuickCleanupPlugin::kItemKey));
    if (m_removing && userInfo.contains(OPXQuickCleanupPlugin::kErrorKey))
        OPXHelperCheck::noteConnectionFailure(m_helperFailure,
                                              userInfo.value(OPXQuickCleanupPlugin::kErrorKey).value<tw::Error>());
    const auto outcome = item ? item->removalOutcome() : std::nullopt;
    // An item that stands for several entries (a language, an application's
    // leftovers) has no path of its own: what stayed of it is named entry by
    // entry.
    if (outcome && m_removing)
        m_kept.add(item->removalEntry() ? item->path() : QString(), *outcome);
    // An item left whole stays in its row, with the mark its cleaner gave it.
    if (item && item->removalRefused())
        m_treeController->reloadMarks();
    // The presence of the key alone marks a failure; the row is then kept.
    const bool failed = userInfo.contains(OPXQuickCleanupPlugin::kErrorKey);
    if (item && !failed)
        m_treeController->removeLeafForItem(*item);
    // Of an item left in part, or answered with a failure after some of it
    // went (one of a leftover's paths set aside, another not), what went is
    // counted: its bytes, and its entries that went as items; the item itself
    // is named among what stayed.
    const quint64 went = item ? OPXItemsRemovedOf(outcome, failed) : 0;
    if (m_removing && went != 0) {
        // A failed item counts only the bytes that really went. Reading the outcome here relies on
        // OPXItemsRemovedOf() giving a non-zero count for a failed item only when there is an
        // outcome.
        const quint64 bytes = failed ? outcome->removedBytes : item->removedSize();
        incrementSpaceRecoveredByValue(bytes);
        m_removedBytes += bytes;
        // A cleaner that backs up removes an item only into a restore point.
        const auto *cleaner = qobject_cast<OPXQuickCleanupPlugin *>(plugin);
        // Each name is added once, at the cleaner's first counted item, so a cleaner whose items
        // all stayed is not named in the subtitle.
        if (cleaner && !m_cleanedNames.contains(cleaner->name()))
            m_cleanedNames.append(cleaner->name());
        noteRemoved(*item, went, cleaner && cleaner->doesBackup());
    }
    // Must precede incrementProgress(): on the last report that call writes the result into the
    // header, and an update() after it would put the selection text back.
    update();
    // Failed items advance the count as well; otherwise a single failure would keep the total from
    // being reached and the buttons disabled.
    incrementProgress();
}

void OPXQuickCleanupResultsViewController::noteRemoved(const OPXQuickCleanupItem &item, quint64 count,
                                                       bool intoRestorePoint)
{
    // The total includes the restorable items, so those gone for good are the difference of the
    // two counts. An item in a restore point returns early and never sets the Trash flag.
    m_removedCount += count;
    if (intoRestorePoint) {
        m_restorableCount += count;
        return;
    }
    for (const QString &folder : std::as_const(m_trashFolders)) {
        // The added slash limits the match to what lies inside the folder: for "/t/files", the
        // path "/t/files/a" matches and "/t/files-old/a" does not.
        if (item.path().startsWith(folder + QLatin1Char('/')))
            m_trashEmptied = true;
    }
}

void OPXQuickCleanupResultsViewController::incrementProgress()
{
    // Reports that arrive outside a removal are not counted, and a total of 0 never reaches the
    // division below.
    if (!m_removing || m_progressTotal == 0)
        return;
    ++m_progressCompleted;
    // With a total of 5, the second report sets 2 / 5 = 0.4.
    m_progressView->setProgress(double(m_progressCompleted) / double(m_progressTotal));
    if (m_progressCompleted >= m_progressTotal) {
        // Cleared before update(), whose updateButtons() would otherwise leave the buttons
        // disabled after the run.
        m_removing = false;
        // Cleaners with nothing left leave the list.
        m_treeController->removeEmptyGroups();
        update();
        // The header and the band say what was done; the band then slides out.
        m_resultText = resultTextFor(m_removedCount, m_removedBytes, m_restorableCount, m_trashEmptied);
        if (!m_kept.isEmpty())
            m_resultText += QLatin1Char(' ') + m_kept.sentence();
        // Written after update(), which has just put the selection text here. The next update()
        // replaces it again, while m_resultText keeps it.
        m_titleView->setInfo(m_resultText);
        // The scan's "Scan has completed" gives way to what was cleaned, or
        // to why the helper could not remove the rest.
        m_titleView->setSubtitle(m_helperFailure
                                     ? localized(QStringLiteral("Clean-up has stopped: Tidewell's helper tool could not be used"))
                                     : cleanedSubtitleFor(m_cleanedNames));
        m_progressView->setInfo(m_resultText);
        if (m_helperFailure)
            QVAlertFactory::alertForMainAppWindowWithTitle(
                QStringLiteral("Quick Cleanup could not remove the selected items"), m_helperFailure->localizedDescription);
        QPointer<OPXQuickCleanupResultsViewController> guard(this);
        QTimer::singleShot(kResultShownMs, this, [guard] {
            // The timer may belong to an earlier run: if a new removal starts 3 s after a result
            // and is still running when the 4 s are over, its band must stay.
            if (guard && !guard->m_removing)
                guard->hideProgressView();
        });
    }
}

QString OPXQuickCleanupResultsViewController::cleanedSubtitleFor(const QStringList &cleanerNames)
{
    if (cleanerNames.isEmpty())
        return localized(QStringLiteral("Clean-up has completed: nothing was removed"));
    return localized(QStringLiteral("Clean-up has completed: %@"))
        .replace(QStringLiteral("%@"), cleanerNames.join(QStringLiteral(", ")));
}

QString OPXQuickCleanupResultsViewController::resultTextFor(quint64 removedCount, quint64 freedBytes,
                                                            quint64 restorableCount, bool trashEmptied)
{
    // Sentences follow the summary, so its last one gets its full stop.
    QString text = OPXRemovalSummary(removedCount, freedBytes) + QLatin1Char('.');
    // Keeps the unsigned subtraction below from wrapping: 7 restorable of 5 removed becomes 5,
    // which leaves 0 for good. In the usual case of 5 removed and 2 restorable, the text gives 2
    // and 3; a part that is 0 gets no sentence.
    restorableCount = std::min(restorableCount, removedCount);
    const QString count = QStringLiteral("%lu");
    if (restorableCount != 0)
        text += QLatin1Char(' ')
            + localized(QStringLiteral("Items in a restore point, which File Backups can put back: %lu."))
                  .replace(count, QString::number(restorableCount));
    if (const quint64 forGood = removedCount - restorableCount; forGood != 0) {
        // The Trash is mentioned only in this sentence, so the flag has no effect when everything
        // went into a restore point.
        const QString line =
            trashEmptied ? QStringLiteral("Items removed for good, in no restore point (the Trash's contents among them): %lu.")
                         : QStringLiteral("Items removed for good, in no restore point: %lu.");
        text += QLatin1Char(' ') + localized(line).replace(count, QString::number(forGood));
    }
    return text;
}

void OPXQuickCleanupResultsViewController::showProgressView()
{
    // The text is set again for each run, since the band still holds the result of the previous
    // one.
    m_progressView->setInfo(localized(QStringLiteral("Removing selected files…")));
    m_progressView->setProgress(0);
    m_progressView->show();
}

void OPXQuickCleanupResultsViewController::hideProgressView()
{
    m_progressView->hide();
}

void OPXQuickCleanupResultsViewController::checkButtonClick()
{
    update();
    // Tells the rest of the program about the new selection. This screen observes only the
    // item-removed notification, so posting here does not call it back.
    tw::NotificationCenter::defaultCenter().postNotification(OPXQuickCleanupPlugin::kSelectionDidChangeNotification);
}

// Serves both "Start Over" and "Continue", which are recorded under the same name. The driver is
// reset before the action leaves this screen.
void OPXQuickCleanupResultsViewController::back()
{
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"),
               QStringLiteral("quickCleanupStartOverButton"));
    if (QCManager())
        QCManager()->reset();
    sendAction(HomeAction);
}

// `row` is a top-level row of the tree; a value outside the current groups is ignored.
void OPXQuickCleanupResultsViewController::showDetails(int row)
{
    if (row < 0 || row >= m_treeController->groupNodes().size())
        return;
    // At most one sheet exists: one left from an earlier call is replaced.
    delete m_detailedResults;
    m_detailedResults = new OPXQuickCleanupDetailedResultsWindowController(m_treeController->groupNodes().at(row), this);
    m_detailedResults->track();
    connect(m_detailedResults, &QDialog::finished, this, [this] {
        // The dialog is still emitting this signal, so it must not be deleted on the spot;
        // deleteLater() waits for the event loop. Clearing the pointer at once makes
        // detailedResults() answer null from here on.
        if (m_detailedResults)
            m_detailedResults->deleteLater();
        m_detailedResults = nullptr;
        m_treeController->reloadMarks();
        update();
    });
    connect(m_detailedResults, &OPXQuickCleanupDetailedResultsWindowController::selectionDidChange, this, [this] {
        // Marks changed in the sheet show in the list while it is still open, and the header's
        // sums follow.
        m_treeController->reloadMarks();
        update();
    });
    // open() returns at once without waiting for the sheet to close, so what follows from it is
    // left to the handlers connected above.
    m_detailedResults->open();
}

// Null before the first sheet and again once it has finished.
OPXQuickCleanupDetailedResultsWindowController *OPXQuickCleanupResultsViewController::detailedResults() const
{
    return m_detailedResults;
}
