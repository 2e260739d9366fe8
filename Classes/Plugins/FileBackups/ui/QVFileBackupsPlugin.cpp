/*
 * Shows the restore points as a filterable, checkable table and turns the user's choice into
 * restore or remove batches. A click on a button only asks for confirmation; the answer handler
 * collects the checked units still visible through the filter, records the batch in m_userBatch,
 * locks the list and hands the units to m_operations. Signals from m_operations drive the progress
 * band and end in batchFinished(), which unlocks the list and reloads the model. The constructor
 * wires only what has to work without a screen; loadView() must have made the widgets before the
 * rest of the code may touch them.
 */
#include "Classes/Plugins/FileBackups/ui/QVFileBackupsPlugin.h"

#include "Classes/Plugins/FileBackups/ui/QVFileBackupsTableModel.h"
#include "Platform/Foundation/StringTable.h"
#include "core/Backups/QVFileBackupsStorage.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/QVAlertFactory.h"
#include "core/ui/Controls/OPXBottomBarView.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXGradientToolbar.h"
#include "core/ui/Controls/OPXPluginHeaderView.h"
#include "core/ui/Controls/OPXPluginProgressView.h"
#include "core/ui/Controls/OPXThreeStatePopup.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QShowEvent>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <utility>
#include <QVBoxLayout>

namespace {
constexpr int kHeaderHeight = 126;
constexpr int kRowHeight = 30;
const QString kProductName = QStringLiteral("Tidewell");
// Serves as a lookup key: the text is passed through tw::localizedString() each time the band is
// set up.
const QString kBandText = QStringLiteral("Please wait while the selected operation is being performed");
} // namespace

// Delegates with a null storage and a null backend. The other constructor runs to its end first,
// so the operations object exists and the expiry timer has been started before m_usesSharedStorage
// is set; showEvent() reads that flag later.
QVFileBackupsPlugin::QVFileBackupsPlugin(QWidget *parent)
    : QVFileBackupsPlugin(nullptr, nullptr, parent)
{
    // The shared store is opened when the screen is first shown.
    m_usesSharedStorage = true;
}

// The storage is kept as a plain pointer and is not deleted here, so it must outlive the tool. The
// backend's ownership moves on to the operations object, which is a child of this widget and goes
// with it.
QVFileBackupsPlugin::QVFileBackupsPlugin(QVFileBackupsStorage *storage, std::unique_ptr<QVFileBackupsBackend> backend,
                                         QWidget *parent)
    : OPXPluginViewController(parent)
    , m_storage(storage)
    , m_operations(new QVFileBackupsOperations(std::move(backend), this))
{
    // What runs without the screen: the report's alerts, the expiry check
    // and whether the band is due (the screen shows it when it is made).
    m_operations->reportObject()->setPresenter([](const QString &title, const QString &text, bool failure) {
        QVAlertFactory::alertForMainAppWindowWithTitle(title, text,
                                                       failure ? OPXAlertStyle::Warning : OPXAlertStyle::Informational);
    });
    // The band may become due before any widget exists, so these two connections only keep a flag.
    // loadView() reads it to catch up; the connections that touch widgets are made there.
    connect(m_operations, &QVFileBackupsOperations::bandShouldStart, this, [this] { m_bandShown = true; });
    connect(m_operations, &QVFileBackupsOperations::bandShouldStop, this, [this] { m_bandShown = false; });
    m_operations->startTimerForCheckBackupsCreationDate();
}

void QVFileBackupsPlugin::loadView()
{
    // Must come first: everything below dereferences widgets or models that build() creates.
    build();

    m_viewWithProgressIndicator->setInfo(tw::localizedString(kBandText));
    m_viewWithProgressIndicator->stopAnimation();

    m_titleView->setLogoNamed(QStringLiteral("Undo_128x128"));
    m_titleView->setTitle(name());
    m_titleView->setSubtitle(tw::localizedString(QStringLiteral("Some people like it the way it used to be")));
    m_titleView->setInfo(tw::stringWithFormat(
        tw::localizedString(QStringLiteral(
            "You can use the Undo feature to restore changes you have made using features of %@. Sometimes you wish "
            "to revert back to the way things used to be and you can do this here.")),
        {kProductName}));

    setupRestoreButton();
    setupRemoveButton();

    // These slots work on widgets and models, which is why they are connected here and not in the
    // constructor, where the pointers are still null.
    connect(m_operations, &QVFileBackupsOperations::countChanged, this, [this] { updateButtons(); });
    connect(m_operations, &QVFileBackupsOperations::bandShouldStart, this, &QVFileBackupsPlugin::startAnimations);
    connect(m_operations, &QVFileBackupsOperations::bandShouldStop, this, &QVFileBackupsPlugin::stopAnimations);
    connect(m_operations, &QVFileBackupsOperations::progressChanged, this, &QVFileBackupsPlugin::updateProgress);
    connect(m_operations, &QVFileBackupsOperations::batchFinished, this, &QVFileBackupsPlugin::batchFinished);
    connect(m_operations, &QVFileBackupsOperations::unitDropped, m_model, &QVFileBackupsTableModel::reload);

    // A storage given to the constructor is listed at once. With the shared store m_storage is
    // still null at this point, and showEvent() does the loading.
    if (m_storage)
        loadList();
    // Needed even without a storage: with no rows it sets the pop-up to Off and disables it, and
    // disables both buttons.
    updateSegmentControlState();
    layout();
    // Expiry deletions under way before the screen was made.
    if (m_bandShown) {
        startAnimations();
        // startAnimations() leaves the bar indeterminate. The known progress is applied only above
        // 0, because updateProgress() switches the bar to determinate and would show an empty bar
        // for a batch that has reported nothing.
        if (m_operations->progressValue() > 0)
            updateProgress(m_operations->progressValue(), m_operations->progressMaximum());
    }
}

// Needs a non-null m_storage and the models from build(). The index is read before the model gets
// the storage, so the rows reflect what is on disk.
void QVFileBackupsPlugin::loadList()
{
    // What loading the screen does: read the index again and show it.
    m_storage->readBackupInfosFromDisk();
    m_model->setStorage(m_storage);
    updateSegmentControlState();
}

void QVFileBackupsPlugin::showEvent(QShowEvent *event)
{
    // Applies to the shared store only and only while no storage is set, so later showings do not
    // read the index again.
    if (!m_storage && m_usesSharedStorage) {
        m_storage = QVFileBackupsStorage::sharedInstance();
        loadList();
    }
    OPXPluginViewController::showEvent(event);
}

QVFileBackupsPlugin::~QVFileBackupsPlugin()
{
    // The child objects, the timer's owner among them, are deleted only after this body, so the
    // timer is stopped explicitly first. The view is then detached from its model, so that it does
    // not depend on the order in which the children are deleted. m_tableView is null if the screen
    // was never made.
    m_operations->expiryTimer()->stop();
    if (m_tableView)
        m_tableView->setModel(nullptr);
}

// Creates the two-layer model and the widgets. m_model holds the units; m_arranged sorts and
// filters on top of it and is what the table shows, so a table row is not a model row. m_storage
// may be null here.
void QVFileBackupsPlugin::build()
{
    m_model = new QVFileBackupsTableModel(m_storage, this);
    // A unit counts as busy if this tool's operations hold it or if the unit is marked busy
    // itself, which covers work started elsewhere.
    m_model->setBusyTest([ops = m_operations](const QVFilesBackupUnitPtr &unit) {
        return ops->isInProgress(unit) || QVFilesBackupUnit::isBusy(unit);
    });
    m_arranged = new QSortFilterProxyModel(this);
    m_arranged->setSourceModel(m_model);
    // The search looks at the name column alone and ignores case, so typing "undo" also finds "My
    // Undo".
    m_arranged->setFilterKeyColumn(QVFileBackupsTableModel::NameColumn);
    m_arranged->setFilterCaseSensitivity(Qt::CaseInsensitive);

    m_titleView = new OPXPluginHeaderView(QSize(600, kHeaderHeight), this);
    m_titleView->setFixedHeight(kHeaderHeight);

    auto *toolbar = new OPXGradientToolbar(this);
    m_topView = toolbar;
    m_segmentedControl = new OPXThreeStatePopup(toolbar);
    m_segmentedControl->setObjectName(QStringLiteral("segmentedControl"));
    m_searchTextField = new QLineEdit(toolbar);
    m_searchTextField->setObjectName(QStringLiteral("searchTextField"));
    m_searchTextField->setClearButtonEnabled(true);
    m_searchTextField->setPlaceholderText(tw::localizedString(QStringLiteral("Search")));
    auto *toolbarLayout = new QHBoxLayout(toolbar);
    toolbarLayout->setContentsMargins(12, 6, 12, 6);
    toolbarLayout->addWidget(m_segmentedControl);
    toolbarLayout->addStretch(1);
    toolbarLayout->addWidget(m_searchTextField);

    m_tableView = new QTableView(this);
    // Set before the per-column resize modes below: the header has sections to configure only once
    // a model supplies the columns.
    m_tableView->setModel(m_arranged);
    // Rows are chosen by their check marks, not by selection, so the table offers no second,
    // competing way to mark them.
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setShowGrid(false);
    m_tableView->setSortingEnabled(true);
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_tableView->horizontalHeader()->setSectionResizeMode(QVFileBackupsTableModel::CheckColumn,
                                                          QHeaderView::ResizeToContents);
    m_tableView->horizontalHeader()->setSectionResizeMode(QVFileBackupsTableModel::NameColumn, QHeaderView::Stretch);
    m_tableView->horizontalHeader()->setSectionResizeMode(QVFileBackupsTableModel::DateColumn,
                                                          QHeaderView::ResizeToContents);
    m_tableView->horizontalHeader()->setSectionResizeMode(QVFileBackupsTableModel::SizeColumn,
                                                          QHeaderView::ResizeToContents);
    // Gives the initial order, latest date first; clicks on the header can change it afterwards.
    m_tableView->sortByColumn(QVFileBackupsTableModel::DateColumn, Qt::DescendingOrder);
    // A double click shows what the point holds (also its rows' tooltip).
    connect(m_tableView, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        // The role carries the unit as a raw pointer, and the proxy forwards the request to the
        // source model, so no row mapping is needed. shared_from_this() below turns it back into a
        // shared pointer, which works only because units are held by shared pointers.
        auto *unit = static_cast<QVFilesBackupUnit *>(index.data(QVFileBackupsTableModel::kUnitRole).value<void *>());
        if (!unit)
            return;
        QVAlertFactory::alertForMainAppWindowWithTitle(
            unit->pluginOwnerName(), QVFileBackupsTableModel::contentsDescription(unit->shared_from_this()),
            OPXAlertStyle::Informational);
    });

    m_viewWithProgressIndicator = new OPXPluginProgressView(600, this);
    m_viewWithProgressIndicator->hide();

    auto *bottom = new OPXBottomBarView(this);
    m_bottomView = bottom;
    m_restoreButton = new OPXColoredButton(bottom);
    m_removeButton = new OPXColoredButton(bottom);
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(12, 8, 12, 8);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(m_removeButton);
    bottomLayout->addWidget(m_restoreButton);

    // The table alone has a stretch factor and so takes the spare height. The progress band takes
    // no room while it is hidden.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleView);
    layout->addWidget(m_topView);
    layout->addWidget(m_tableView, 1);
    layout->addWidget(m_viewWithProgressIndicator);
    layout->addWidget(m_bottomView);

    connect(m_restoreButton, &QAbstractButton::clicked, this, &QVFileBackupsPlugin::restoreCheckedBackups);
    connect(m_removeButton, &QAbstractButton::clicked, this, &QVFileBackupsPlugin::removeCheckedBackups);
    connect(m_segmentedControl, &OPXThreeStatePopup::triggered, this, &QVFileBackupsPlugin::checkUncheck);
    connect(m_model, &QVFileBackupsTableModel::checkMarkChanged, this, &QVFileBackupsPlugin::checkUncheckConcreteItem);
    // Filtering changes which units the buttons and the pop-up act on: a checked unit that is
    // filtered out keeps its mark but no longer counts. The pop-up and buttons are therefore
    // recomputed after each change of the text.
    connect(m_searchTextField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_arranged->setFilterFixedString(text);
        updateSegmentControlState();
    });
    // Connected after m_arranged got its source model, so the proxy has already handled the reset
    // when the slot counts the arranged rows.
    connect(m_model, &QAbstractItemModel::modelReset, this, &QVFileBackupsPlugin::updateSegmentControlState);
}

QString QVFileBackupsPlugin::identifier() const
{
    return kIdentifier;
}

QString QVFileBackupsPlugin::name() const
{
    return localized(QStringLiteral("1616xx00xx1616-name"));
}

QString QVFileBackupsPlugin::iconName() const
{
    return QStringLiteral("Undo_24x24");
}

QString QVFileBackupsPlugin::screenName() const
{
    return QStringLiteral("UndoMain");
}

// Buttons

void QVFileBackupsPlugin::setupRestoreButton()
{
    // Also runs at the end of each batch, to take back the "Stop" title.
    m_restoreButton->makePurple();
    m_restoreButton->setText(tw::localizedString(QStringLiteral("Restore")));
}

void QVFileBackupsPlugin::setupRemoveButton()
{
    m_removeButton->setText(tw::localizedString(QStringLiteral("Remove")));
}

void QVFileBackupsPlugin::setupRestoreButtonAsStopButton()
{
    // Changes the title only; the button gets no stop action. updateButtons() keeps it disabled
    // while a user batch runs.
    m_restoreButton->setText(tw::localizedString(QStringLiteral("Stop")));
}

void QVFileBackupsPlugin::setupRemoveButtonAsStopButton()
{
    m_removeButton->setText(tw::localizedString(QStringLiteral("Stop")));
}

void QVFileBackupsPlugin::layout()
{
    // Both buttons as wide as the widest of their titles.
    int width = 0;
    // Measures each button with "Stop" and with its own title, then puts the title back, so that
    // switching titles during a batch does not shift the bar. If "Remove" needs 90, "Restore" 95
    // and "Stop" 70, both buttons become 95 wide.
    for (OPXColoredButton *button : {m_removeButton, m_restoreButton}) {
        const QString title = button->text();
        button->setText(tw::localizedString(QStringLiteral("Stop")));
        button->sizeToFit();
        width = std::max(width, button->width());
        button->setText(title);
        button->sizeToFit();
        width = std::max(width, button->width());
    }
    for (OPXColoredButton *button : {m_removeButton, m_restoreButton}) {
        // The minimum width makes the bottom bar's layout keep the common width; resize() alone
        // would be undone the next time the layout runs.
        button->setMinimumWidth(width);
        button->resize(width, button->height());
    }
}

void QVFileBackupsPlugin::updateButtons()
{
    // Nothing can be interrupted once handed to the store, so "Stop" stays
    // disabled through a batch the user started; otherwise each button needs
    // a checked unit (deletions of the expiry check leave the buttons be).
    const bool running = m_userBatch != UserBatch::None;
    // Counts only units that pass the filter, the same set the answer handlers will take.
    const bool someChecked = !checkedFilesBackupUnitsInFilteredArray().isEmpty();
    m_restoreButton->setEnabled(!running && someChecked);
    m_removeButton->setEnabled(!running && someChecked);
}

// Check marks

QList<QVFilesBackupUnitPtr> QVFileBackupsPlugin::arrangedUnits() const
{
    QList<QVFilesBackupUnitPtr> units;
    // Walks the proxy's rows, so the units come in displayed order without the filtered ones. Each
    // row has to be mapped to the source before m_model is asked, since sorting and filtering make
    // the numbers differ. Rows without a unit are skipped.
    for (int row = 0; row < m_arranged->rowCount(); ++row) {
        const QModelIndex source = m_arranged->mapToSource(m_arranged->index(row, 0));
        if (QVFilesBackupUnitPtr unit = m_model->unitAtRow(source.row()))
            units.append(unit);
    }
    return units;
}

QList<QVFilesBackupUnitPtr> QVFileBackupsPlugin::checkedFilesBackupUnitsInFilteredArray() const
{
    QList<QVFilesBackupUnitPtr> checked;
    for (const QVFilesBackupUnitPtr &unit : arrangedUnits())
        if (unit->selectionState() == 1)
            checked.append(unit);
    return checked;
}

// Touches only the units that pass the filter; hidden ones keep their marks. The units are changed
// directly, behind the model's back, so the model is told to refresh afterwards.
void QVFileBackupsPlugin::changeSelectionStateTo(qint64 state)
{
    for (const QVFilesBackupUnitPtr &unit : arrangedUnits())
        unit->setSelectionState(state);
    m_model->refreshCheckMarks();
}

void QVFileBackupsPlugin::checkUncheck()
{
    // Any state but Off checks all arranged units, so Mixed acts like On. The recount that follows
    // then moves the pop-up to the state the units really have.
    changeSelectionStateTo(m_segmentedControl->state() != 0 ? 1 : 0);
    updateSegmentControlState();
}

void QVFileBackupsPlugin::checkUncheckConcreteItem()
{
    // One changed mark can turn all into some or some into none, so everything is counted again.
    updateSegmentControlState();
}

void QVFileBackupsPlugin::updateSegmentControlState()
{
    const QList<QVFilesBackupUnitPtr> units = arrangedUnits();
    qsizetype checked = 0, unchecked = 0;
    for (const QVFilesBackupUnitPtr &unit : units) {
        if (unit->selectionState() == 1)
            ++checked;
        else if (unit->selectionState() == 0)
            ++unchecked;
    }
    // With 5 arranged units, 5 unchecked gives Off, 5 checked gives On, and 2 checked with 3
    // unchecked gives Mixed. An empty list has 0 unchecked of 0 and so gives Off. A selection
    // state other than 0 or 1 is counted on neither side and leads to Mixed.
    if (unchecked == units.size())
        m_segmentedControl->setState(OPXThreeStatePopup::Off);
    else if (checked == units.size())
        m_segmentedControl->setState(OPXThreeStatePopup::On);
    else
        m_segmentedControl->setState(OPXThreeStatePopup::Mixed);
    // Looks at m_userBatch too, so a recount in the middle of a batch cannot unlock the pop-up.
    m_segmentedControl->setEnabled(!units.isEmpty() && m_userBatch == UserBatch::None);
    updateButtons();
}

bool QVFileBackupsPlugin::allFilteredItemsAreChecked() const
{
    const QList<QVFilesBackupUnitPtr> units = arrangedUnits();
    // std::all_of is true for an empty range, so an empty list has to be answered separately:
    // nothing shown does not count as all checked.
    if (units.isEmpty())
        return false;
    return std::all_of(units.begin(), units.end(), [](const auto &unit) { return unit->selectionState() == 1; });
}

bool QVFileBackupsPlugin::allFilteredItemsAreNotChecked() const
{
    const QList<QVFilesBackupUnitPtr> units = arrangedUnits();
    // As above, std::none_of would be true for an empty list. Both tests therefore return false
    // when no unit is shown.
    if (units.isEmpty())
        return false;
    return std::none_of(units.begin(), units.end(), [](const auto &unit) { return unit->selectionState() == 1; });
}

// Restore and remove

void QVFileBackupsPlugin::restoreCheckedBackups()
{
    // The answer comes through a callback that may run after the tool is gone; the guarded pointer
    // is null by then and the answer is dropped. The units are not captured but collected when the
    // answer arrives.
    QPointer<QVFileBackupsPlugin> self(this);
    QVAlertFactory::alertForMainAppWindowWithTitle(
        tw::localizedString(QStringLiteral("Confirm Undo")),
        tw::localizedString(QStringLiteral("Are you sure you would like to revert back to this restore point(s)?")),
        [self](int returnCode) {
            if (self)
                self->restoreCheckedBackupsAlertDidEnd(returnCode);
        });
}

void QVFileBackupsPlugin::removeCheckedBackups()
{
    QString text = tw::localizedString(QStringLiteral(
        "Are you sure you would like to permanently delete this redo point(s)? This change cannot be reversed."));
    // Items a restore left in a point (their place taken, say) may be the
    // only copies of the user's old files: each is named before it goes.
    QStringList left;
    for (const QVFilesBackupUnitPtr &unit : checkedFilesBackupUnitsInFilteredArray())
        left += unit->itemsLeftByRestore();
    // The extra paragraph appears only if there is something to name. With one checked point
    // holding 2 left items and another holding 1, the count reads 3 and three lines follow.
    if (!left.isEmpty())
        text += QStringLiteral("\n\n")
            + tw::stringWithFormat(tw::localizedString(QStringLiteral(
                                       "%@ item(s) that a restore left in the point(s) would be deleted with them:\n%@")),
                                   {QString::number(left.size()), left.join(QLatin1Char('\n'))});
    QPointer<QVFileBackupsPlugin> self(this);
    QVAlertFactory::alertForMainAppWindowWithTitle(
        tw::localizedString(QStringLiteral("Permanently delete redo point(s)")), text,
        [self](int returnCode) {
            if (self)
                self->removeCheckedBackupsAlertDidEnd(returnCode);
        });
}

void QVFileBackupsPlugin::restoreCheckedBackupsAlertDidEnd(int returnCode)
{
    // An answer is ignored unless it is OK and no user batch is running, so two batches of the
    // user cannot overlap.
    if (returnCode != OPXAlertFirstButtonReturn || m_userBatch != UserBatch::None)
        return;
    const QList<QVFilesBackupUnitPtr> units = checkedFilesBackupUnitsInFilteredArray();
    if (units.isEmpty())
        return;
    // Set before the units are handed over, because signals raised meanwhile reach updateButtons()
    // and updateSegmentControlState(), which would enable the controls again if they still saw
    // None.
    m_userBatch = UserBatch::Restore;
    // Kept so that batchFinished() can find out which of these units turned out to be damaged.
    m_restoring = units;
    setupRestoreButtonAsStopButton();
    m_removeButton->setEnabled(false);
    setListLocked(true);
    m_operations->restoreAndCleanArrayOfFilesBackupUnits(units);
    m_model->refreshCheckMarks();
    // Without this the list would stay locked and m_userBatch would stay set, which makes the
    // handlers refuse each later confirmation.
    if (m_operations->countOfPerformedOperationsWithFilesBackupsInitiatedByTheUser() == 0)
        batchFinished(); // every unit was busy elsewhere: nothing was handed over
}

void QVFileBackupsPlugin::removeCheckedBackupsAlertDidEnd(int returnCode)
{
    if (returnCode != OPXAlertFirstButtonReturn || m_userBatch != UserBatch::None)
        return;
    const QList<QVFilesBackupUnitPtr> units = checkedFilesBackupUnitsInFilteredArray();
    if (units.isEmpty())
        return;
    // m_restoring is left empty for a removal, so its end does not lead to the question about
    // damaged items.
    m_userBatch = UserBatch::Remove;
    setupRemoveButtonAsStopButton();
    m_restoreButton->setEnabled(false);
    setListLocked(true);
    m_operations->removeArrayOfFilesBackupUnits(units, false);
    m_model->refreshCheckMarks();
    if (m_operations->countOfPerformedOperationsWithFilesBackupsInitiatedByTheUser() == 0)
        batchFinished(); // every unit was busy elsewhere: nothing was handed over
}

void QVFileBackupsPlugin::setListLocked(bool locked)
{
    // The units a batch took are fixed when the user confirms; what changes
    // the list's checks or filter waits until the batch ends.
    m_tableView->setEnabled(!locked);
    m_searchTextField->setEnabled(!locked);
    // Unlocking brings the pop-up back only if there are rows for it to act on.
    m_segmentedControl->setEnabled(!locked && !arrangedUnits().isEmpty());
}

void QVFileBackupsPlugin::batchFinished()
{
    // Remembered before the reset below, as the end of a batch the user did not start has no lock
    // to release. m_userBatch is cleared this early because the button and pop-up updates further
    // down read it.
    const bool userBatch = m_userBatch != UserBatch::None;
    m_userBatch = UserBatch::None;
    QList<QVFilesBackupUnitPtr> damaged;
    // Takes the list and empties it in one step, so a unit is examined after its own restore only
    // and not again after a later batch.
    for (const QVFilesBackupUnitPtr &unit : std::exchange(m_restoring, {})) {
        // A damaged unit is of interest only while the store still lists it; one that has already
        // gone has nothing left to delete.
        if (QVFilesBackupUnit::isDamaged(unit) && m_storage->backupsList().contains(unit))
            damaged.append(unit);
    }
    if (userBatch)
        setListLocked(false);
    setupRestoreButton();
    setupRemoveButton();
    // The reload comes before the recount, so that units dropped by the batch no longer count
    // towards the pop-up and the buttons.
    m_model->reload();
    updateSegmentControlState();
    // Asked last, when the screen is usable again and m_userBatch is None, which the answer
    // requires.
    if (!damaged.isEmpty())
        offerToDeleteDamaged(damaged);
}

void QVFileBackupsPlugin::offerToDeleteDamaged(const QList<QVFilesBackupUnitPtr> &units)
{
    // Only the damaged items are offered: an intact item left in the point
    // (its place taken, say) is the user's only copy of it and stays.
    QStringList damaged;
    // Gathers the items of all units in one list, which supplies both the names and the number in
    // the question. If no unit names a damaged item, nothing is asked.
    for (const QVFilesBackupUnitPtr &unit : units)
        damaged += unit->damagedItems();
    if (damaged.isEmpty())
        return;
    // The callback also holds a copy of the unit list, whose shared pointers keep the units alive
    // until the user answers.
    QPointer<QVFileBackupsPlugin> self(this);
    QVAlertFactory::alertForMainAppWindowWithTitle(
        tw::localizedString(QStringLiteral("Damaged restore point(s)")),
        tw::stringWithFormat(
            tw::localizedString(QStringLiteral(
                "These items of the selected restore point(s) do not match what was set aside, so they were not "
                "restored:\n%@\n\nWould you like to permanently delete these %@ damaged item(s)? The other items stay "
                "in their restore point(s).")),
            {damaged.join(QLatin1Char('\n')), QString::number(damaged.size())}),
        [self, units](int returnCode) {
            // The same conditions as for the other confirmations: the tool still exists, the
            // answer is OK and no other user batch has started in the meantime.
            if (!self || returnCode != OPXAlertFirstButtonReturn || self->m_userBatch != UserBatch::None)
                return;
            // Runs as a removal with m_restoring empty, so its end does not ask the same question
            // again.
            self->m_userBatch = UserBatch::Remove;
            self->setupRemoveButtonAsStopButton();
            self->m_restoreButton->setEnabled(false);
            self->m_operations->removeDamagedItemsOfFilesBackupUnits(units);
            self->m_model->refreshCheckMarks();
        },
        OPXAlertStyle::Warning); // a question that follows a failure
}

// The band

void QVFileBackupsPlugin::startAnimations()
{
    m_viewWithProgressIndicator->setInfo(tw::localizedString(kBandText));
    // Indeterminate until the first progressChanged supplies figures.
    m_viewWithProgressIndicator->setIndeterminate(true);
    m_viewWithProgressIndicator->startAnimation();
    // Expiry deletions show the band without locking the list, so the search field has to be
    // disabled here as well.
    m_searchTextField->setEnabled(false);
    m_viewWithProgressIndicator->show();
}

void QVFileBackupsPlugin::stopAnimations()
{
    m_viewWithProgressIndicator->setIndeterminate(true);
    m_viewWithProgressIndicator->stopAnimation();
    // The band may stop while a user batch is still recorded; the field then stays disabled until
    // batchFinished() unlocks the list.
    m_searchTextField->setEnabled(m_userBatch == UserBatch::None);
    m_viewWithProgressIndicator->hide();
}

void QVFileBackupsPlugin::updateProgress(qint64 value, qint64 maximum)
{
    m_viewWithProgressIndicator->setIndeterminate(false);
    // The casts avoid integer division: 3 of 12 gives 0.25, where whole numbers would give 0. A
    // maximum of 0 or less shows an empty bar instead of dividing by it.
    m_viewWithProgressIndicator->setProgress(maximum > 0 ? double(value) / double(maximum) : 0.0);
}
