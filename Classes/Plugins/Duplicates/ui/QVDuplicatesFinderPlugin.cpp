/*
 * Finds groups of identical files under one folder, shows them in an outline with check marks and
 * removes the checked copies, with a backup if the user wants one. A search runs on the secondary
 * queue and hands over groups in batches; each batch hops to the main queue and is appended to the
 * outline model, and the search's completion then fills in the members and ends the scan. A
 * removal takes a snapshot of the checked members, waits for the helper check, then runs as a
 * second operation that reports each item and finally its end. The scanning and removing flags
 * drive most of the controls through observers, so their order relative to other steps matters.
 * The controls must be built before a search starts, which is why scan() loads the view itself.
 */
#include "Classes/Plugins/Duplicates/ui/QVDuplicatesFinderPlugin.h"

#include "Classes/Plugins/Duplicates/QVDuplicatesRemovingOperation.h"
#include "Classes/Plugins/Duplicates/ui/QVDuplicatesOutlineModel.h"
#include "Classes/Plugins/QuickCleanup/BinariesCutter/OPXSearchFoldersList.h"
#include "Classes/Plugins/QuickCleanup/Operations/OPXRemovalRequests.h"
#include "Platform/Desktop/ui/QuickLook.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Observe.h"
#include "Platform/Foundation/OperationQueue.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/Analytics/OPXApplicationNotifications.h"
#include "core/Backups/QVFileBackupsManager.h"
#include "core/Extensions/OPXRemovalSummary.h"
#include "core/Extensions/LUNURLResource.h"
#include "core/Extensions/OPXSecondaryQueue.h"
#include "core/OPXConstants.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "core/PrivilegedHelper/OPXHelperCheck.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "core/ui/Alerts/QVAlertFactory.h"
#include "core/ui/Controls/OPXBottomBarView.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXPluginHeaderView.h"
#include "core/ui/Controls/OPXPluginProgressView.h"
#include "core/ui/Controls/OPXProgressViewAnimation.h"
#include "core/ui/Controls/OPXThreeStatePopup.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr int kHeaderHeight = 126;
constexpr int kQuickLookDelayMs = 500;

// Returns a reference to the pointer, so the setter can assign through it. One value is shared by
// all instances of the tool; null, the starting value, means that the shared preferences
// controller is used.
QVPellamyPreferencesController *&installedPreferences()
{
    static QVPellamyPreferencesController *controller = nullptr;
    return controller;
}

// Shared by all instances in the same way. An empty function, the starting value, means that
// startRemoval() asks the backups manager for the unit.
QVDuplicatesFinderPlugin::BackupUnitCreator &installedBackupUnitCreator()
{
    static QVDuplicatesFinderPlugin::BackupUnitCreator creator;
    return creator;
}

// Category and action are the same for each button; only the label tells them apart.
void trackButton(const QString &label)
{
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"), label);
}

// Returns at once; the answer comes through done when the panel finishes. An empty URL stands for
// Cancel, so callers need to test only that and not the dialog's result code.
void openFolderDialog(QWidget *parent, const QUrl &start, const std::function<void(const QUrl &)> &done)
{
    auto *panel = new QFileDialog(parent ? parent->window() : nullptr);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setDirectoryUrl(start);
    panel->setWindowModality(Qt::WindowModal);
    // The panel is also the context object, so the connection ends with it and the captured raw
    // pointer is valid whenever the lambda runs. WA_DeleteOnClose disposes of the panel
    // afterwards.
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, done](int result) {
        const QList<QUrl> urls = panel->selectedUrls();
        done(result == QDialog::Accepted && !urls.isEmpty() ? urls.first() : QUrl());
    });
    panel->open();
}

// The outline: Space toggles the preview of the selected files.
class QVDuplicatesOutlineView : public QTreeView {
public:
    explicit QVDuplicatesOutlineView(QVDuplicatesFinderPlugin *tool) : QTreeView(tool), m_tool(tool) {}

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // A plain Space is consumed here; passed on, the tree view would use it to select or edit
        // the current row. With a modifier, such as Shift+Space, it still reaches the tree view.
        if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
            tw::toggleQuickLook(m_tool->selectedPaths(), m_tool);
            return;
        }
        QTreeView::keyPressEvent(event);
    }

private:
    QVDuplicatesFinderPlugin *m_tool;
};

} // namespace

QVDuplicatesFinderPlugin::QVDuplicatesFinderPlugin(QWidget *parent)
    : OPXPluginViewController(parent)
    , m_searchURL(QUrl::fromLocalFile(QDir::homePath()))
    , m_outlineController(new QVDuplicatesOutlineModel(this))
{
    // The model and the default folder exist from here on, but no widget does until loadView().
    // Whatever can run in between, like the observer below, has to cope with null controls.
    setScanning(false);
    // Queued: the notification is posted while preferences are being set up,
    // and reading them back from inside that post would re-enter the set-up.
    tw::NotificationCenter::defaultCenter().addObserver(
        this, kOPXReloadNeedToCreateBackupsCheckBoxNotification, nullptr,
        [this](const tw::Notification &) { reloadNeedToCreateBackupsCheckBox(); }, true);
}

void QVDuplicatesFinderPlugin::loadView()
{
    // Has to come first: the steps below use the widgets made here. The observers go in last,
    // since their callbacks touch nearly all of these controls.
    buildControls();
    awakeFromNib();
    m_viewWithProgressIndicator->setInfo(localized(QStringLiteral("Scanning\u2026 Please wait")));
    m_viewWithProgressIndicator->stopAnimation();
    // selectedPaths() asks for selectedRows(), which reports a row only when all its columns are
    // selected. Selecting single cells would leave it empty.
    m_outlineView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_titleView->setLogoNamed(QStringLiteral("duble_128"));
    m_titleView->setTitle(name());
    m_titleView->setSubtitle(localized(QStringLiteral("Duplicates Finder second row title")));
    m_titleView->setInfo(localized(QStringLiteral("Duplicates Finder third row title")));
    reloadNeedToCreateBackupsCheckBox();
    installObservers();
}

QVDuplicatesFinderPlugin::~QVDuplicatesFinderPlugin()
{
    tw::NotificationCenter::defaultCenter().removeObserver(this);
    // The queue may keep the search alive after this object is gone, so the delegate is cleared
    // before the cancel and nothing calls back into a destroyed tool. A removal under way is not
    // cancelled here; its handlers test their guard pointer instead.
    if (m_findDuplicatesOperation) {
        m_findDuplicatesOperation->setDelegate(nullptr);
        m_findDuplicatesOperation->cancel();
    }
    QObject::disconnect(m_progressConnection);
}

// --- Identity ------------------------------------------------------------------

QString QVDuplicatesFinderPlugin::identifier() const
{
    return kOPXDuplicatesPluginIdentifier;
}

QString QVDuplicatesFinderPlugin::name() const
{
    return localized(QStringLiteral("Duplicates Finder"));
}

QString QVDuplicatesFinderPlugin::iconName() const
{
    return QStringLiteral("Duplicates_clener_icon24x24");
}

QString QVDuplicatesFinderPlugin::screenName() const
{
    return QStringLiteral("DuplicatesFinderMain");
}

// --- Seams -----------------------------------------------------------------------

void QVDuplicatesFinderPlugin::setPreferencesController(QVPellamyPreferencesController *controller)
{
    installedPreferences() = controller;
}

void QVDuplicatesFinderPlugin::setBackupUnitCreator(BackupUnitCreator creator)
{
    installedBackupUnitCreator() = std::move(creator);
}

QVPellamyPreferencesController *QVDuplicatesFinderPlugin::preferences() const
{
    // Looked up at each call, so a controller installed later takes effect at once, also for tools
    // that already exist.
    return installedPreferences() ? installedPreferences() : QVPellamyPreferencesController::sharedInstance();
}

// --- Building -------------------------------------------------------------------

void QVDuplicatesFinderPlugin::buildControls()
{
    // The widgets are held by plain pointers because each has a Qt parent that deletes it.
    m_titleView = new OPXPluginHeaderView(QSize(600, kHeaderHeight), this);

    m_topView = new QWidget(this);
    m_popupSegmentedControl = new OPXThreeStatePopup(m_topView);
    m_searchTextField = new QLineEdit(m_topView);
    m_searchTextField->setObjectName(QStringLiteral("searchTextField"));
    m_searchTextField->setClearButtonEnabled(true);
    m_searchTextField->setPlaceholderText(localized(QStringLiteral("Search")));
    auto *topBand = new QHBoxLayout(m_topView);
    topBand->setContentsMargins(8, 4, 8, 4);
    topBand->addWidget(m_popupSegmentedControl);
    topBand->addStretch(1);
    topBand->addWidget(m_searchTextField);

    m_scrollViewWithOutlineView = new QWidget(this);
    m_outlineView = new QVDuplicatesOutlineView(this);
    m_outlineView->setModel(m_outlineController);
    m_outlineView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Spares the view from measuring each row, which matters with long result lists. It holds only
    // while all rows have the same height.
    m_outlineView->setUniformRowHeights(true);
    m_outlineView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_outlineView->header()->setStretchLastSection(true);
    m_outlineView->header()->setSectionsClickable(false);
    m_outlineView->setColumnWidth(QVDuplicatesOutlineModel::NameColumn, 280);
    m_outlineView->setColumnWidth(QVDuplicatesOutlineModel::SizeColumn, 90);
    auto *listBand = new QVBoxLayout(m_scrollViewWithOutlineView);
    listBand->setContentsMargins(0, 0, 0, 0);
    listBand->addWidget(m_outlineView);

    m_viewWithProgressIndicator = new OPXPluginProgressView(400, this);
    m_viewWithProgressIndicator->setFixedHeight(1);

    m_bottomView = new OPXBottomBarView(this);
    m_changeFolderButton = new OPXColoredButton(m_bottomView);
    m_changeFolderButton->setIcon(QIcon::fromTheme(QStringLiteral("folder")));
    m_quickLookButton = new QPushButton(m_bottomView);
    m_quickLookButton->setIcon(QIcon::fromTheme(QStringLiteral("document-preview")));
    m_removeButton = new OPXColoredButton(m_bottomView);
    m_needToCreateBackupsCheckBox = new QCheckBox(m_bottomView);
    m_scanButton = new OPXColoredButton(m_bottomView);
    auto *bar = new QHBoxLayout(m_bottomView);
    bar->setContentsMargins(8, 6, 8, 6);
    bar->addWidget(m_changeFolderButton);
    bar->addWidget(m_quickLookButton);
    bar->addStretch(1);
    bar->addWidget(m_removeButton);
    bar->addSpacing(8);
    bar->addWidget(m_needToCreateBackupsCheckBox);
    bar->addWidget(m_scanButton);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleView);
    layout->addWidget(m_topView);
    // The stretch factor gives the list all the spare height; the bands around it keep their own.
    layout->addWidget(m_scrollViewWithOutlineView, 1);
    layout->addWidget(m_viewWithProgressIndicator);
    layout->addWidget(m_bottomView);

    m_menuController = new OPXTableMenuController(this);

    connect(m_scanButton, &QAbstractButton::clicked, this, &QVDuplicatesFinderPlugin::scanAction);
    connect(m_removeButton, &QAbstractButton::clicked, this, &QVDuplicatesFinderPlugin::removeAction);
    connect(m_changeFolderButton, &QAbstractButton::clicked, this, &QVDuplicatesFinderPlugin::changeFolder);
    connect(m_quickLookButton, &QAbstractButton::clicked, this, &QVDuplicatesFinderPlugin::quickLook);
    connect(m_popupSegmentedControl, &OPXThreeStatePopup::triggered, this, &QVDuplicatesFinderPlugin::checkUncheck);
    // Uses clicked, which setChecked() does not emit. Loading the preference into the box in
    // reloadNeedToCreateBackupsCheckBox() therefore does not write it straight back.
    connect(m_needToCreateBackupsCheckBox, &QAbstractButton::clicked, this,
            &QVDuplicatesFinderPlugin::needToCreatBackupsCheckBox);
    connect(m_searchTextField, &QLineEdit::textChanged, this, &QVDuplicatesFinderPlugin::searchTextDidChange);
    connect(m_outlineController, &QVDuplicatesOutlineModel::checkStateEdited, this,
            &QVDuplicatesFinderPlugin::cellDidCliked);
    // Must follow setModel(), which gives the view a new selection model; a connection made
    // earlier would watch the old one.
    connect(m_outlineView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tw::quickLookSelectionChanged(selectedPaths()); });
    connect(m_outlineView, &QWidget::customContextMenuRequested, this, [this](const QPoint &) {
        // The menu can live on the stack because exec() returns only once it has closed. Each
        // action carries its command in its data, independent of the translated title.
        QMenu menu;
        menu.addAction(localized(QStringLiteral("Reveal in Finder")))->setData(OPXTableMenuController::RevealInFinder);
        menu.addAction(localized(QStringLiteral("Open")))->setData(OPXTableMenuController::Open);
        menu.addAction(localized(QStringLiteral("Open With")))->setData(OPXTableMenuController::OpenWith);
        m_menuController->attachToMenu(&menu);
        menu.exec(QCursor::pos());
    });
}

void QVDuplicatesFinderPlugin::awakeFromNib()
{
    setCorrectStateOfCheckUncheckSegmentedControl();
    m_menuController->setDataSource(this);
    m_scanButton->makePurple();
    m_removeButton->setText(localized(QStringLiteral("Remove")));
    m_needToCreateBackupsCheckBox->setText(localized(QStringLiteral("Create Backup")));
    m_changeFolderButton->setText(localized(QStringLiteral("Change Folder")));
    m_quickLookButton->setText(localized(QStringLiteral("Quick Look")));
    layoutButtons();
}

void QVDuplicatesFinderPlugin::layoutButtons()
{
    // Finds one width that fits all titles of the scan button, so the bar does not shift when the
    // title changes during use. With widths of 70 for Remove and 60, 80 and 95 for the three scan
    // titles, both buttons get a minimum of 95. The Remove title must be set before this runs.
    m_changeFolderButton->sizeToFit();
    m_removeButton->sizeToFit();
    int widest = m_removeButton->width();
    // The last title tried is the one left on the button, so "Start Scan" has to stay at the end.
    for (const char *title : {"Stop", "Rescan", "Start Scan"}) {
        m_scanButton->setText(localized(QString::fromLatin1(title)));
        m_scanButton->sizeToFit();
        widest = std::max(widest, m_scanButton->width());
    }
    m_scanButton->setMinimumWidth(widest);
    m_removeButton->setMinimumWidth(widest);
}

// --- Observers ------------------------------------------------------------------

void QVDuplicatesFinderPlugin::initialize()
{
    OPXPluginViewController::initialize();
    // Later calls stop here, so the observer is installed once and the Status screen is not told
    // several times about one removal.
    if (std::exchange(m_observersInstalled, true))
        return;
    // The Status screen counts the applications anew once a removal ends.
    tw::observe(this, &OPXPluginViewController::isRemoving, &OPXPluginViewController::removingChanged, this,
                [](bool removing) {
                    if (!removing)
                        postStatusScreenApplicationsSummaryChanged();
                });
}

void QVDuplicatesFinderPlugin::installObservers()
{
    using Tool = OPXPluginViewController;
    // Start and end of a removal are handled here alone; the removal code just sets the flag.
    // Every path that sets it to true must set it back, or the controls stay disabled.
    tw::observe(this, &Tool::isRemoving, &Tool::removingChanged, this, [this](bool removing) {
        if (removing) {
            disableControlsForRemoval();
            return;
        }
        enableControlsAfterRemoval();
        // enableControlsAfterRemoval() leaves the check box out, so it is switched on again here.
        m_needToCreateBackupsCheckBox->setEnabled(true);
        m_outlineController->reload();
    });
    // The first report of false gives "Start Scan" and each later one "Rescan". Reports of false,
    // true, false thus read Start Scan, Stop, Rescan.
    tw::observe(this, &Tool::isScanning, &Tool::scanningChanged, this, [this](bool scanning) {
        if (scanning) {
            m_scanButton->setText(localized(QStringLiteral("Stop")));
        } else if (!m_scanTitledOnce) {
            m_scanTitledOnce = true;
            m_scanButton->setText(localized(QStringLiteral("Start Scan")));
        } else {
            m_scanButton->setText(localized(QStringLiteral("Rescan")));
        }
    });
    // Both flags are read afresh and the argument is ignored, so one function serves both
    // observers. The scan button looks only at removing, because during a scan it is the Stop
    // button and must stay usable.
    const auto updateButtons = [this](bool) {
        m_removeButton->setEnabled(!isScanning() && !isRemoving() && hasSelectedObjects());
        m_scanButton->setEnabled(!isRemoving());
        m_popupSegmentedControl->setEnabled(!isRemoving() && !m_outlineController->content().isEmpty());
    };
    tw::observe(this, &Tool::isScanning, &Tool::scanningChanged, this, updateButtons);
    tw::observe(this, &Tool::isRemoving, &Tool::removingChanged, this, updateButtons);
}

// --- Shell hooks ---------------------------------------------------------------

void QVDuplicatesFinderPlugin::handleCommandLineArguments(const QStringList &arguments)
{
    // Exactly four arguments are expected, with the folder as the fourth; any other count does
    // nothing. The scan then starts without a click.
    if (arguments.size() != 4)
        return;
    m_searchURL = QUrl::fromLocalFile(arguments.at(3));
    scan();
}

void QVDuplicatesFinderPlugin::scanDidStart()
{
    preferences()->informGeneralSettingsControllerScanDidStart();
    // The list is locked while groups are still arriving; scanDidFinish() unlocks it.
    m_outlineView->setEnabled(false);
}

void QVDuplicatesFinderPlugin::scanDidFinish()
{
    preferences()->informGeneralSettingsControllerScanDidFinish();
    m_outlineView->setEnabled(true);
}

void QVDuplicatesFinderPlugin::pluginsViewDidAppear()
{
    // A visible tool searches at 0.5 and a hidden one at 0.1, the same values that scan() picks at
    // the start. Without a running search there is nothing to adjust.
    if (m_findDuplicatesOperation)
        m_findDuplicatesOperation->setThreadPriority(0.5);
}

void QVDuplicatesFinderPlugin::pluginsViewDidDisappear()
{
    if (m_findDuplicatesOperation)
        m_findDuplicatesOperation->setThreadPriority(0.1);
}

// --- Scanning ---------------------------------------------------------------------

void QVDuplicatesFinderPlugin::scanAction()
{
    // One button both starts and stops, so this runs in either case. The total has to be empty
    // before a new scan, as batches are added to whatever it holds.
    setTotalSize(std::nullopt);
    if (isScanning()) {
        trackButton(QStringLiteral("duplicatesFinderStopScanButton"));
        // The title changes at once, though the search may need a moment to end.
        // m_findDuplicatesOperation stays set, so searchDidFinish() still accepts this search,
        // keeps the groups found so far and puts the progress band away.
        setScanning(false);
        if (m_findDuplicatesOperation)
            m_findDuplicatesOperation->cancel();
        return;
    }
    trackButton(isFirstScan() ? QStringLiteral("duplicatesFinderScanButton")
                              : QStringLiteral("duplicatesFinderRescanButton"));
    scan();
}

void QVDuplicatesFinderPlugin::scan()
{
    // The search shows its progress and groups in the tool's screens.
    loadViewIfNeeded();
    OPXPluginViewController::scan();
    tw::closeQuickLook();
    // Groups of the previous scan go now, since the new batches are appended and would otherwise
    // mix with them.
    m_outlineController->setContent({});
    if (m_findDuplicatesOperation) {
        // A stopped search still finishing: its results no longer belong here.
        // Once its delegate is cleared it delivers nothing more, and what it
        // handed over before carries the old generation.
        m_findDuplicatesOperation->setDelegate(nullptr);
        m_findDuplicatesOperation->cancel();
    }
    // Batches of the old search still waiting in the main queue carry the earlier number. If it
    // was 4 and is now 5, updateDuplicatesInfo() drops them when they arrive.
    ++m_generation;
    auto operation = std::make_shared<QVDuplicatesFindOperation>(preferences()->duplicatesPreferencesData());
    operation->setDelegate(this);
    operation->setSearchURL(m_searchURL);
    operation->setThreadPriority(isVisible() ? 0.5 : 0.1);
    QPointer<QVDuplicatesFinderPlugin> guard(this);
    // The operation stores its own completion block; a strong pointer inside it would be a cycle
    // that keeps the operation alive.
    std::weak_ptr<QVDuplicatesFindOperation> weak = operation;
    operation->setCompletionBlock([guard, weak] {
        // After every batch already handed to the main queue.
        tw::dispatch::mainAsync([guard, weak] {
            const auto finished = weak.lock();
            if (guard && finished)
                guard->searchDidFinish(finished);
        });
    });
    m_findDuplicatesOperation = operation;
    // Once the walk is done, the band shows how many sizes are compared.
    followProgress(operation->progress(), true);
    // Comes last because the queue may start the search at once on another thread. By then the
    // delegate, folder, completion block and progress connection must be in place, and
    // m_findDuplicatesOperation must already name this search.
    secondaryQueue().addOperation(operation);
}

void QVDuplicatesFinderPlugin::duplicatesWillBeginSearching()
{
    // Called by the search as its delegate. What is switched here, namely the flag, the band, the
    // list, the folder button and the popup, is switched back in searchDidFinish().
    setScanning(true);
    // Replaces the summary that an earlier removal may have left in the header.
    m_titleView->setInfo(localized(QStringLiteral("Duplicates Finder third row title")));
    m_viewWithProgressIndicator->setInfo(localized(QStringLiteral("Scanning\u2026 Please wait")));
    // Nothing can be counted during the walk; the first count that reaches followProgress() turns
    // the band into a determinate one.
    m_viewWithProgressIndicator->setIndeterminate(true);
    OPXProgressViewAnimation::showProgressView(m_viewWithProgressIndicator, m_topView, m_scrollViewWithOutlineView,
                                               m_bottomView);
    QPointer<OPXPluginProgressView> band(m_viewWithProgressIndicator);
    tw::dispatch::mainAsync([band] {
        if (band)
            band->startAnimation();
    });
    scanDidStart();
    m_changeFolderButton->setEnabled(false);
    m_popupSegmentedControl->setEnabled(false);
}

void QVDuplicatesFinderPlugin::followProgress(const LUNProgress::Ptr &progress, bool determinate)
{
    // One counter at a time moves the band. Without this, an earlier operation that is still
    // counting would make it jump back and forth.
    QObject::disconnect(m_progressConnection);
    QPointer<OPXPluginProgressView> band(m_viewWithProgressIndicator);
    // The connection belongs to the progress object, so a strong pointer in its lambda would keep
    // that object alive through itself.
    std::weak_ptr<LUNProgress> weak = progress;
    // With this as the context object, a count raised on a worker thread is delivered on the
    // tool's own thread, where touching the band is allowed.
    m_progressConnection = connect(progress.get(), &LUNProgress::completedUnitCountChanged, this, [band, weak, determinate] {
        const auto counter = weak.lock();
        if (!band || !counter)
            return;
        // Only a search passes true, as it starts indeterminate. For a removal,
        // disableControlsForRemoval() has already set the band to determinate at zero.
        if (determinate && band->isIndeterminate())
            band->setIndeterminate(false);
        band->setProgress(counter->fractionCompleted());
    });
}

void QVDuplicatesFinderPlugin::updateDuplicatesInfo(const QVDuplicateItem::List &heads)
{
    // The search calls this with one batch of new groups. The sum and the generation are taken
    // here, before the hop, so they describe the batch as it was handed over.
    quint64 sum = 0;
    for (const auto &head : heads)
        sum += head->size();
    QPointer<QVDuplicatesFinderPlugin> guard(this);
    // A batch of a search that a newer scan replaced is dropped.
    const quint64 generation = m_generation.load();
    tw::dispatch::mainAsync([guard, heads, sum, generation] {
        if (!guard || generation != guard->m_generation.load())
            return;
        // The total is empty after scanAction(), so the first batch counts from zero: batches of
        // 300 and 200 bytes give 300, then 500.
        guard->setTotalSize(guard->totalSize().value_or(0) + sum);
        guard->m_outlineController->appendHeads(heads);
    });
}

void QVDuplicatesFinderPlugin::searchDidFinish(const std::shared_ptr<QVDuplicatesFindOperation> &operation)
{
    // A replaced search still runs its completion block. If search A gave way to B, A arrives
    // here, does not match and leaves B's screen alone.
    if (operation != m_findDuplicatesOperation)
        return;
    const QVDuplicateItem::List found = operation->foundedDuplicates();
    const QVDuplicateItem::List heads = m_outlineController->content();
    // Groups are paired by position, which relies on the model holding them in the order in which
    // the search lists them. The double bound covers lists of different length: with 3 shown and 4
    // found, the first 3 get their members.
    for (qsizetype i = 0; i < heads.size() && i < found.size(); ++i)
        heads.at(i)->setChildObjects(found.at(i)->childObjects());
    const bool selected = hasSelectedObjectsInArray(found);
    // The members were set directly on the items, so the model has to be told before the view can
    // show them.
    m_outlineController->membersDidChange();

    m_removeButton->setEnabled(selected);
    setCorrectStateOfCheckUncheckSegmentedControl();
    setScanning(false);
    // Cut before the band is hidden, so a late count cannot move it any more.
    QObject::disconnect(m_progressConnection);
    m_viewWithProgressIndicator->stopAnimation();
    OPXProgressViewAnimation::hideProgressView(m_viewWithProgressIndicator, m_topView, m_scrollViewWithOutlineView,
                                               m_bottomView);
    scanDidFinish();
    m_popupSegmentedControl->setEnabled(!m_outlineController->content().isEmpty());
    m_changeFolderButton->setEnabled(true);
    // Marks that no search is left. The caller's own pointer keeps the operation alive until this
    // method returns.
    m_findDuplicatesOperation.reset();
}

// --- Folder ------------------------------------------------------------------------

tw::OptionalError QVDuplicatesFinderPlugin::validateSearchFolder(const QString &path)
{
    return OPXSearchFoldersList::validateFolder(path);
}

void QVDuplicatesFinderPlugin::changeFolder()
{
    QPointer<QVDuplicatesFinderPlugin> self(this);
    const auto done = [self](const QUrl &chosen) {
        // Covers both a cancelled panel and a tool destroyed while the panel was open. The current
        // folder and results stay.
        if (!self || chosen.isEmpty())
            return;
        // The folder is checked before anything changes, so a refusal leaves the old folder and
        // its results in place.
        if (const tw::OptionalError refused = validateSearchFolder(chosen.toLocalFile())) {
            auto *alert = new OPXAlert(self);
            alert->setMessageText(refused->localizedDescription);
            alert->setInformativeText(refused->userInfo.value(QStringLiteral("NSLocalizedFailureReason")).toString());
            alert->addButtonWithTitle(QStringLiteral("OK"));
            OPXAlertPresenter::beginSheet(alert, self->window());
            return;
        }
        self->m_searchURL = chosen;
        // Needed because scanAction() takes a click during a scan as Stop: with the flag still set
        // it would end there without searching the new folder. scan() itself cancels an old
        // search.
        self->setScanning(false);
        self->scanAction();
    };
    // An installed picker replaces the system panel but gets the same callback, so the checks
    // apply either way.
    if (m_folderPicker)
        m_folderPicker(m_searchURL, done);
    else
        openFolderDialog(this, m_searchURL, done);
}

// --- Check marks -------------------------------------------------------------------

QVDuplicateItem::List QVDuplicatesFinderPlugin::duplicates() const
{
    // The groups shown now. Check marks, button states and removals all work on this list, whereas
    // the total size is taken from content().
    return m_outlineController->arrangedObjects();
}

bool QVDuplicatesFinderPlugin::hasSelectedObjectsInArray(const QVDuplicateItem::List &heads)
{
    // Mixed counts too: it marks a group of which a part is checked, which is already something to
    // remove.
    return std::any_of(heads.cbegin(), heads.cend(), [](const auto &head) {
        return head->checkState() == QVDuplicateItem::Checked || head->checkState() == QVDuplicateItem::Mixed;
    });
}

bool QVDuplicatesFinderPlugin::hasSelectedObjects() const
{
    return hasSelectedObjectsInArray(duplicates());
}

void QVDuplicatesFinderPlugin::setCorrectStateOfCheckUncheckSegmentedControl()
{
    // The popup gets 0 when no group is checked, 1 when all are, and -1 otherwise; one checked and
    // one unchecked group give -1, and so does a single mixed one. With no groups both tests hold,
    // none wins, and the popup shows 0 and is disabled.
    const QVDuplicateItem::List heads = duplicates();
    const bool none = std::all_of(heads.cbegin(), heads.cend(),
                                  [](const auto &head) { return head->checkState() == QVDuplicateItem::Unchecked; });
    const bool all = std::all_of(heads.cbegin(), heads.cend(),
                                 [](const auto &head) { return head->checkState() == QVDuplicateItem::Checked; });
    m_popupSegmentedControl->setState(none ? 0 : all ? 1 : -1);
    m_popupSegmentedControl->setEnabled(!isRemoving() && !heads.isEmpty());
}

void QVDuplicatesFinderPlugin::checkAllItems()
{
    // Each group is asked for Mixed, not Checked, so the request is for a part of the group; its
    // setCheckState() settles which copies that means. The items change behind the model's back,
    // hence the reload.
    for (const auto &head : duplicates())
        head->setCheckState(QVDuplicateItem::Mixed);
    m_outlineController->reload();
}

void QVDuplicatesFinderPlugin::uncheckAllItems()
{
    for (const auto &head : duplicates())
        head->setCheckState(QVDuplicateItem::Unchecked);
    m_outlineController->reload();
}

void QVDuplicatesFinderPlugin::checkUncheck()
{
    // Only state 1 checks; both 0 and -1 clear the marks.
    if (m_popupSegmentedControl->state() == 1)
        checkAllItems();
    else
        uncheckAllItems();
    m_removeButton->setEnabled(hasSelectedObjects());
    // The popup is set again from the groups themselves, as checking asks for Mixed and the result
    // need not match the state the user picked.
    setCorrectStateOfCheckUncheckSegmentedControl();
}

void QVDuplicatesFinderPlugin::cellDidCliked()
{
    m_removeButton->setEnabled(!isScanning() && !isRemoving() && hasSelectedObjects());
    setCorrectStateOfCheckUncheckSegmentedControl();
}

void QVDuplicatesFinderPlugin::searchTextDidChange(const QString &text)
{
    // The filter goes first, since the steps below read the list it leaves. Remove can become
    // disabled here although a hidden group is checked: hidden groups are not part of what
    // checkedItems() collects.
    m_outlineController->setFilterText(text);
    m_outlineView->expandAll();
    setCorrectStateOfCheckUncheckSegmentedControl();
    m_removeButton->setEnabled(!isScanning() && !isRemoving() && hasSelectedObjects());
}

void QVDuplicatesFinderPlugin::needToCreatBackupsCheckBox(bool on)
{
    preferences()->setNeedToCreateBackupsForDuplicatesFinderPlugin(on);
}

void QVDuplicatesFinderPlugin::reloadNeedToCreateBackupsCheckBox()
{
    if (!m_needToCreateBackupsCheckBox)
        return; // read when the screens are made
    m_needToCreateBackupsCheckBox->setChecked(preferences()->needToCreateBackupsForDuplicatesFinderPlugin());
}

QList<OPXQuickCleanupItem::Ptr> QVDuplicatesFinderPlugin::checkedItems() const
{
    // Only members are collected, not the group rows. A group of three with two copies checked and
    // a group of two with none give two items.
    QList<OPXQuickCleanupItem::Ptr> items;
    for (const auto &head : duplicates()) {
        for (const auto &member : head->childObjects()) {
            if (member->checkState() == QVDuplicateItem::Checked)
                items.append(member);
        }
    }
    return items;
}

quint64 QVDuplicatesFinderPlugin::sizeOfGroups() const
{
    // Adds up the same head sizes as updateDuplicatesInfo(), so the total after a removal can be
    // compared with the one after the scan.
    quint64 sum = 0;
    for (const auto &head : m_outlineController->content())
        sum += head->size();
    return sum;
}

// --- Removing -------------------------------------------------------------------------

void QVDuplicatesFinderPlugin::removeAction()
{
    trackButton(QStringLiteral("duplicatesFinderRemoveButton"));
    // The total stays as it is: nothing is removed yet, and a Cancel or an
    // empty selection removes nothing.
    if (!hasSelectedObjects() || isRemoving())
        return;
    OPXAlert *shown = removalConfirmation(false).release(); // the presenter owns it from here
    QPointer<QVDuplicatesFinderPlugin> guard(this);
    OPXAlertPresenter::beginSheet(shown, QVAlertFactory::keyWindow(), [guard](int returnCode) {
        if (guard)
            guard->removeItemsDidEnd(returnCode);
    });
}

void QVDuplicatesFinderPlugin::removeItemsDidEnd(int returnCode)
{
    // The sheet is answered some time after it opens, so the removing flag is tested again here.
    // Any answer but the first button drops the request.
    if (returnCode != OPXAlertFirstButtonReturn || isRemoving())
        return;
    // What the user confirmed is what goes: the checked copies shown now. The
    // controls that change the list stay disabled from here on, also while
    // the helper check waits (it may ask for an administrator's consent).
    const QList<OPXQuickCleanupItem::Ptr> items = checkedItems();
    if (items.isEmpty())
        return;
    setRemoving(true);
    QPointer<QVDuplicatesFinderPlugin> guard(this);
    OPXHelperCheck::run([guard, items](const tw::OptionalError &error) {
        if (!guard)
            return;
        if (error) {
            // No operation will run, so nothing else would clear the flag and give the controls
            // back. It is done before the alert goes up.
            guard->setRemoving(false);
            emit guard->removalRefused(error->localizedDescription);
            QVAlertFactory::alertForMainAppWindowWithTitle(
                localized(QStringLiteral("The duplicates could not be removed")), error->localizedDescription);
            return;
        }
        guard->startRemoval(items);
    });
}

void QVDuplicatesFinderPlugin::startRemoval(const QList<OPXQuickCleanupItem::Ptr> &items)
{
    // One removal at a time: the counters and lists below are shared by its callbacks, and a
    // second one would reset them midway.
    if (m_removal)
        return;
    const bool backup = preferences()->needToCreateBackupsForDuplicatesFinderPlugin();
    // Stays null when no backup is wanted; removalDidFinish() takes that as nothing to complete.
    QVFilesBackupUnitPtr unit;
    if (backup) {
        const QVBackupOwner owner{identifier(), name(), iconName()};
        unit = installedBackupUnitCreator() ? installedBackupUnitCreator()(owner)
                                            : QVFileBackupsManager::sharedInstance()->createBackupForPlugin(owner);
    }
    auto removal = std::make_shared<QVDuplicatesRemovingOperation>();
    // The tallies start from zero before the operation is queued, as didRemoveItem() only ever
    // adds to them.
    m_helperFailure.reset();
    m_removedCount = 0;
    m_removedBytes = 0;
    m_removedNames.clear();
    m_stayed.clear();
    followProgress(removal->progress(), false);
    QPointer<QVDuplicatesFinderPlugin> guard(this);
    removal->setNeedBackup(backup);
    removal->setBackupUnit(unit);
    // The handler holds the unit itself, so the same unit that received the files is completed at
    // the end.
    removal->setCompletionHandler([guard, unit](const QDateTime &) {
        if (guard)
            guard->removalDidFinish(unit);
    });
    removal->setDidRemoveHandler([guard](const OPXQuickCleanupItem::Ptr &item, const tw::OptionalError &error) {
        // The cast gives null for an item of another class; didRemoveItem() then notes a
        // connection failure, if there is one, and stops.
        if (guard)
            guard->didRemoveItem(std::dynamic_pointer_cast<QVDuplicateItem>(item), error);
    });
    removal->setCheckedItems(items);
    // Stored before queueing, because removalDidFinish() clears it. The other way round, a quick
    // removal could finish first and leave it set, and every later removal would be turned away
    // above.
    m_removal = removal;
    secondaryQueue().addOperation(removal);
}

void QVDuplicatesFinderPlugin::didRemoveItem(const QVDuplicateItem::Ptr &item, const tw::OptionalError &error)
{
    // A member that was not removed stays in its group: unchecked when the
    // removal or the remover refused it (no longer the file compared),
    // checked when its removal failed.
    OPXHelperCheck::noteConnectionFailure(m_helperFailure, error);
    if (!item)
        return;
    if (error) {
        // Three cases follow: a refusal by the operation, whose text is used as it stands; a
        // refusal by the remover, recorded in the item's outcome; and any other failure. The first
        // two uncheck the item, the last leaves it checked so that the user can try again.
        if (QVDuplicatesRemovingOperation::isRefusal(*error)) {
            m_stayed.append(error->localizedDescription);
            item->setCheckState(QVDuplicateItem::Unchecked);
        } else if (const auto outcome = item->removalOutcome(); outcome && outcome->refused) {
            // The first entry that was kept gives the reason; if none is recorded, the file is
            // reported as changed.
            const tw::EntryVerdict reason = outcome->kept.isEmpty() ? tw::EntryVerdict::Changed
                                                                    : outcome->kept.constFirst().reason;
            m_stayed.append(
                QVDuplicatesRemovingOperation::changedFileError(item->path(), reason).localizedDescription);
            item->setCheckState(QVDuplicateItem::Unchecked);
        } else {
            // The messages are later joined with spaces, so each has to end as a sentence:
            // "Permission denied" becomes "Permission denied." and a text that already ends in a
            // period is left alone.
            QString reason = error->localizedDescription;
            if (!reason.endsWith(QLatin1Char('.')))
                reason += QLatin1Char('.');
            // Both values go in through one arg() call, so a path that itself contains "%2" is not
            // mistaken for the second placeholder.
            m_stayed.append(QStringLiteral("\"%1\" was not removed: %2").arg(item->path(), reason));
        }
        return;
    }
    ++m_removedCount;
    m_removedBytes += item->size();
    m_removedNames.append(item->name());
    // Read before the item leaves its group, as the group is needed for the check that follows.
    const QVDuplicateItem::Ptr head = item->parent();
    if (!head)
        return;
    m_outlineController->removeMember(item);
    // One copy alone is no duplicate. Removing one of three leaves two and the group stays;
    // removing another leaves one and the group goes from the list, while that file stays on disk.
    if (head->childObjects().size() < 2)
        m_outlineController->removeHead(head);
}

void QVDuplicatesFinderPlugin::removalDidFinish(const QVFilesBackupUnitPtr &unit)
{
    OPXRemovalRequests &requests = OPXRemovalRequests::current();
    if (unit)
        requests.completeBackupUnit(unit);
    // Follows the completion of the unit, so the saved index includes it. It is also saved when
    // there was no backup.
    requests.saveBackupIndex();
    // Cleared before setRemoving(false) gives the controls back, or a removal started then would
    // be taken for a second one and ignored.
    m_removal.reset();
    // The counts come first, closed by a period; the messages about files that stayed follow, each
    // after a space.
    m_removalSummary = OPXRemovalSummary(m_removedCount, m_removedBytes, m_removedNames) + QLatin1Char('.');
    if (!m_stayed.isEmpty())
        m_removalSummary += QLatin1Char(' ') + m_stayed.join(QLatin1Char(' '));
    if (m_titleView)
        m_titleView->setInfo(m_removalSummary);
    QObject::disconnect(m_progressConnection);
    // Counted anew from the groups that are left, not reduced by the removed bytes: a group
    // dropped with one copy remaining no longer counts at all.
    setTotalSize(sizeOfGroups());
    setRemoving(false);
    setCorrectStateOfCheckUncheckSegmentedControl();
    if (m_helperFailure) {
        // Copied first, because the reset destroys the error. didRemoveItem() only notes a
        // connection failure, so the user gets one alert for the whole removal and not one per
        // file.
        const QString reason = m_helperFailure->localizedDescription;
        m_helperFailure.reset();
        QVAlertFactory::alertForMainAppWindowWithTitle(localized(QStringLiteral("The duplicates could not be removed")),
                                                       reason);
    }
}

void QVDuplicatesFinderPlugin::disableControlsForRemoval()
{
    // The explicit element type lets widgets of different classes share one list. The Quick Look
    // button is left out and stays usable during a removal.
    for (QWidget *control : std::initializer_list<QWidget *>{m_changeFolderButton, m_popupSegmentedControl,
                                                             m_scanButton, m_outlineView, m_searchTextField,
                                                             m_needToCreateBackupsCheckBox, m_removeButton})
        control->setEnabled(false);
    m_viewWithProgressIndicator->setInfo(localized(QStringLiteral("Removing selected files\u2026")));
    // The number of items is known beforehand, so the band counts from zero at once.
    m_viewWithProgressIndicator->setIndeterminate(false);
    m_viewWithProgressIndicator->setProgress(0);
    m_viewWithProgressIndicator->startAnimation();
    OPXProgressViewAnimation::showProgressView(m_viewWithProgressIndicator, m_topView, m_scrollViewWithOutlineView,
                                               m_bottomView);
}

void QVDuplicatesFinderPlugin::enableControlsAfterRemoval()
{
    m_viewWithProgressIndicator->setProgress(1.0);
    m_viewWithProgressIndicator->stopAnimation();
    OPXProgressViewAnimation::hideProgressView(m_viewWithProgressIndicator, m_topView, m_scrollViewWithOutlineView,
                                               m_bottomView);
    // The Remove button is missing on purpose: whether it may be used depends on what is still
    // checked, which the button observer works out.
    for (QWidget *control : std::initializer_list<QWidget *>{m_changeFolderButton, m_popupSegmentedControl,
                                                             m_scanButton, m_outlineView, m_searchTextField})
        control->setEnabled(true);
    // Narrows what the loop just did: with no groups left there is nothing to check.
    m_popupSegmentedControl->setEnabled(!duplicates().isEmpty());
    m_outlineController->reload();
}

// --- Quick Look and the menu ------------------------------------------------------------

QStringList QVDuplicatesFinderPlugin::selectedPaths() const
{
    QStringList paths;
    for (const QModelIndex &index : m_outlineView->selectionModel()->selectedRows()) {
        const auto item = m_outlineController->itemForIndex(index);
        // Rows without a path are passed over, so three selected rows of which one has none give
        // two paths. The result can be empty.
        if (item && !item->path().isEmpty())
            paths.append(item->path());
    }
    return paths;
}

QStringList QVDuplicatesFinderPlugin::pathsForMenuController(OPXTableMenuController *)
{
    return selectedPaths();
}

void QVDuplicatesFinderPlugin::quickLook()
{
    // Unlike Space, the button does not toggle: an open preview is closed and then opened again
    // for the current selection. With no row selected it just stays closed.
    if (tw::isQuickLookVisible())
        tw::closeQuickLook();
    if (m_outlineView->selectionModel()->selectedRows().isEmpty())
        return;
    QPointer<QVDuplicatesFinderPlugin> guard(this);
    // The delay leaves time for a preview closed above to go away. The paths are read when the
    // timer fires, so a selection changed in the meantime is the one shown.
    QTimer::singleShot(kQuickLookDelayMs, this, [guard] {
        if (guard)
            tw::showQuickLook(guard->selectedPaths(), guard);
    });
}
