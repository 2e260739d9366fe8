// The Files Finder tool's results: removal of the checked results (into a
// restore point when backups are on), Quick Look and the context menu.
#include "Classes/Plugins/FilesFinder/QVFilesFinderResultsModel.h"
#include "Classes/Plugins/FilesFinder/ui/QVFilesFinderPlugin.h"
#include "Classes/Plugins/QuickCleanup/Operations/OPXBaseRemovingOperation.h"
#include "Classes/Plugins/QuickCleanup/Operations/OPXRemovalRequests.h"
#include "Platform/Desktop/ui/QuickLook.h"
#include "Platform/Foundation/OperationQueue.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/Backups/QVBackupOwner.h"
#include "core/Extensions/OPXRemovalSummary.h"
#include "core/Extensions/OPXSecondaryQueue.h"
#include "core/OPXConstants.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "core/PrivilegedHelper/OPXHelperCheck.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "core/ui/Alerts/QVAlertFactory.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXPluginHeaderView.h"
#include "core/ui/Controls/OPXPluginProgressView.h"

#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QTimer>

// Wires the tool's buttons, the context menu and Quick Look. The table's model must already be
// set: a view gets a new selection model with a new model, and the connection made to the old one
// would no longer report selection changes.
void QVFilesFinderPlugin::connectResults()
{
    m_menuController = new OPXTableMenuController(this);
    m_menuController->setDataSource(this);
    connect(m_scanButton, &QAbstractButton::clicked, this, &QVFilesFinderPlugin::startScanAction);
    connect(this, &QVFilesFinderPlugin::searchFolderChosen, this, &QVFilesFinderPlugin::startScanAction);
    connect(m_scanViewRemoveButton, &QAbstractButton::clicked, this, &QVFilesFinderPlugin::remove);
    connect(m_quickLookButton, &QAbstractButton::clicked, this, &QVFilesFinderPlugin::quickLook);

    m_scanViewTableView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The clicked row is kept only while the menu runs. exec() blocks until the menu closes, so
    // pathsForMenuController() can read the row when an action fires, and -1 afterwards keeps a
    // stale row from being used. A click below the last row gives an invalid index, whose row is
    // also -1, and then the menu has no path to act on.
    connect(m_scanViewTableView, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        setClickedRow(m_scanViewTableView->indexAt(at).row());
        QMenu menu;
        menu.addAction(localized(QStringLiteral("Reveal in Finder")))->setData(OPXTableMenuController::RevealInFinder);
        menu.addAction(localized(QStringLiteral("Open")))->setData(OPXTableMenuController::Open);
        menu.addAction(localized(QStringLiteral("Open With")))->setData(OPXTableMenuController::OpenWith);
        m_menuController->attachToMenu(&menu);
        menu.exec(m_scanViewTableView->viewport()->mapToGlobal(at));
        setClickedRow(-1);
    });

    // Reads the selection anew at each call. View rows index the array controller directly, so
    // both must keep the same order. The lambda is copied into the connections below, since this
    // local is gone when they fire.
    const auto selectedPaths = [this] {
        QStringList paths;
        for (const QModelIndex &index : m_scanViewTableView->selectionModel()->selectedRows()) {
            if (const auto item = m_arrayController->itemAt(index.row()))
                paths.append(item->path());
        }
        return paths;
    };
    connect(m_scanViewTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [selectedPaths] { tw::quickLookSelectionChanged(selectedPaths()); });
    auto *space = new QShortcut(QKeySequence(Qt::Key_Space), m_scanViewTableView);
    // The key works only while the table itself has the focus, so a space typed in another field
    // of the tool is still a space.
    space->setContext(Qt::WidgetShortcut);
    connect(space, &QShortcut::activated, this, [this, selectedPaths] { tw::toggleQuickLook(selectedPaths(), this); });
}

// --- Context menu --------------------------------------------------------------

QStringList QVFilesFinderPlugin::pathsForMenuController(OPXTableMenuController *)
{
    const auto item = m_clickedRow >= 0 ? m_arrayController->itemAt(m_clickedRow) : nullptr;
    return item ? QStringList{item->path()} : QStringList();
}

// --- Quick Look ----------------------------------------------------------------

void QVFilesFinderPlugin::quickLook()
{
    // An open panel is closed first and the new one follows half a second later. With nothing
    // selected, the button therefore only closes it.
    if (tw::isQuickLookVisible())
        tw::closeQuickLook();
    QStringList paths;
    for (const QModelIndex &index : m_scanViewTableView->selectionModel()->selectedRows()) {
        if (const auto item = m_arrayController->itemAt(index.row()))
            paths.append(item->path());
    }
    if (paths.isEmpty())
        return;
    QPointer<QVFilesFinderPlugin> guard(this);
    // The paths were collected before the wait, so a selection changed during the half second does
    // not alter what is shown.
    QTimer::singleShot(500, this, [guard, paths] {
        if (guard)
            tw::showQuickLook(paths, guard);
    });
}

// --- Removal -------------------------------------------------------------------

void QVFilesFinderPlugin::remove()
{
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"), QStringLiteral("filesFinderRemoveButton"));
    removeCheckedFiles();
}

// Asks for confirmation and returns at once; the answer arrives in removeItemsDidEnd(). The guard
// covers a tool destroyed while the sheet is still open.
void QVFilesFinderPlugin::removeCheckedFiles()
{
    if (isRemoving())
        return; // one removal at a time
    OPXAlert *alert = removalConfirmation(false).release(); // the presenter owns it from here
    QPointer<QVFilesFinderPlugin> guard(this);
    OPXAlertPresenter::beginSheet(alert, QVAlertFactory::keyWindow(), [guard](int returnCode) {
        if (guard)
            guard->removeItemsDidEnd(returnCode);
    });
}

// Goes on only for the first button. The removing flag is set here and not when the sheet opens,
// so it is checked again in case another answer has already started a removal.
void QVFilesFinderPlugin::removeItemsDidEnd(int returnCode)
{
    if (returnCode != OPXAlertFirstButtonReturn || isRemoving())
        return;
    // The shown, checked results at the confirmation are the ones removed;
    // the controls stay disabled (the removing flag) from here on, also while
    // the helper check waits (it may ask for an administrator's consent).
    QList<OPXQuickCleanupItem::Ptr> checked;
    // The copied shared pointers keep the items alive and the set fixed while the helper check
    // runs, whatever happens to the list meanwhile.
    for (const auto &item : filteredObjectsWithSelectionState(OPXQuickCleanupItem::Checked))
        checked.append(item);
    setRemoving(true);
    QPointer<QVFilesFinderPlugin> guard(this);
    OPXHelperCheck::run([guard, checked](const tw::OptionalError &error) {
        if (!guard)
            return;
        // The removal never started, so its completion handler will not run: the flag is cleared
        // and removalFinished sent from here, or the tool would stay in its removing state.
        if (error) {
            guard->setRemoving(false);
            QVAlertFactory::alertForMainAppWindowWithTitle(
                localized(QStringLiteral("The checked files could not be removed")), error->localizedDescription);
            emit guard->removalFinished();
            return;
        }
        guard->startRemoval(checked);
    });
}

// Sets up one removing operation and queues it. Results come back item by item through the
// did-remove handler and once through the completion handler, which clears the flag set in
// removeItemsDidEnd().
void QVFilesFinderPlugin::startRemoval(const QList<OPXQuickCleanupItem::Ptr> &checked)
{
    OPXRemovalRequests &requests = OPXRemovalRequests::current();
    auto removal = std::make_shared<OPXBaseRemovingOperation>();
    const LUNProgress::Ptr progress = LUNProgress::progress();
    removal->setProgress(progress);
    // The queued connection moves the update to this object's thread, whichever thread reports the
    // progress. The lambda holds the progress that sends the signal, so the two keep each other
    // alive until the completion handler disconnects the watch.
    const QMetaObject::Connection watch = connect(
        progress.get(), &LUNProgress::completedUnitCountChanged, this,
        [this, progress] { m_viewWithProgressIndicator->setProgress(progress->fractionCompleted()); },
        Qt::QueuedConnection);

    // Read once, so that the backup unit and the setting passed to the operation agree even if the
    // preference changes during the removal.
    const bool needBackup = QVPellamyPreferencesController::sharedInstance()->needToCreateBackupsForFilesFinderPlugin();
    std::shared_ptr<QVFilesBackupUnit> unit;
    if (needBackup)
        unit = requests.createBackupUnitForOwner({identifier(), name(), iconName()});

    QPointer<QVFilesFinderPlugin> guard(this);
    removal->setToolName(QStringLiteral("Files Finder"));
    // Answers and the end arrive on the main thread.
    auto helperFailure = std::make_shared<tw::OptionalError>();
    // What went and what stayed, for the closing line.
    struct Tally {
        quint64 count = 0;
        quint64 bytes = 0;
        QStringList names;
        OPXRemovalKept kept;
    };
    // Shared by both handlers, which run after this function has returned; neither could refer to
    // a local.
    auto tally = std::make_shared<Tally>();
    removal->setDidRemoveHandler([guard, helperFailure, tally](const OPXQuickCleanupItem::Ptr &item,
                                                               const tw::OptionalError &error) {
        // Noted before the item is looked at, because an error may arrive without an item.
        OPXHelperCheck::noteConnectionFailure(*helperFailure, error);
        if (!item)
            return;
        // What was kept is recorded before the error check returns, so a failed item is still
        // named in the closing line.
        const auto outcome = item->removalOutcome();
        if (outcome)
            tally->kept.add(item->path(), *outcome);
        // A result that was no longer what the search found stays, unchecked;
        // one that could not be removed otherwise stays, checked (the removal
        // logged it).
        if (outcome && outcome->refused)
            item->setCheckState(OPXQuickCleanupItem::Unchecked);
        if (error)
            return;
        tally->bytes += item->removedSize();
        // Of a result left in part, what went is counted (its bytes, its
        // entries as items); the result itself stays, named among what
        // stayed.
        tally->count += OPXItemsRemovedOf(outcome);
        if (outcome && outcome->keptAnything())
            return;
        tally->names.append(item->name());
        const auto result = std::dynamic_pointer_cast<OPXFilesFinderItem>(item);
        if (!guard || !result)
            return;
        // Only a result that went completely gets here. One that failed has returned at the error
        // check, and one left in part has returned above with its bytes and count already added,
        // so both stay listed.
        guard->removeFromList({result});
        guard->updateTotalSize();
    });
    removal->setCompletionHandler([guard, unit, watch, helperFailure, tally](const QDateTime &) {
        OPXRemovalRequests &answering = OPXRemovalRequests::current();
        // The backup unit is completed and the index saved before the guard is checked: the
        // restore point has to be finished even when the tool is gone.
        if (unit)
            answering.completeBackupUnit(unit);
        answering.saveBackupIndex();
        QObject::disconnect(watch);
        if (!guard)
            return;
        guard->setRemoving(false);
        // A result no longer at its path (renamed or removed meanwhile) was
        // not removed and is not there to remove: it leaves the list.
        guard->cleanNonExistFilesInSelectedCategory();
        guard->setCorrectStateOfCheckUncheckSegmentedControl();
        // The closing line is the summary and a full stop, followed by a space and a sentence on
        // what stayed only if something did.
        QString closing = OPXRemovalSummary(tally->count, tally->bytes, tally->names) + QLatin1Char('.');
        if (!tally->kept.isEmpty())
            closing += QLatin1Char(' ') + tally->kept.sentence();
        guard->m_removalSummary = closing;
        guard->m_topView->setInfo(closing);
        // Only a noted helper failure raises this alert; items that stayed are told of in the
        // closing line. The signal comes last, when the flag, the list and the summary are final.
        if (*helperFailure)
            QVAlertFactory::alertForMainAppWindowWithTitle(
                localized(QStringLiteral("The checked files could not be removed")), (*helperFailure)->localizedDescription);
        emit guard->removalFinished();
    });
    // All settings and handlers are in place before the operation is queued, since it may start as
    // soon as it is added.
    removal->setNeedBackup(needBackup);
    removal->setBackupUnit(unit);
    removal->setCheckedItems(checked);
    secondaryQueue().addOperation(removal);
}
