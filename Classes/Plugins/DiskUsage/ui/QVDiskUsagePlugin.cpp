/*
 * Runs the disk-usage tool's screen: it scans a folder into a tree of nodes, shows the growing
 * tree in a column browser and removes the nodes checked there. A scan goes from scanDirectory()
 * through scan() to queueListing(); each finished listing queues the subfolders it found, until
 * completionTest() sees all children of the root scanned and posts stopScanFiles(). A removal goes
 * through removeButtonPressed(), confirmRemoval(), continueRemoval(), performRemoval() and
 * settleKeptFolders(), with disk work on the secondary queue and widgets touched on the main
 * thread. Listing threads share one Scan, whose stopped flag keeps further listings out.
 */
#include "Classes/Plugins/DiskUsage/ui/QVDiskUsagePlugin.h"

#include "Classes/Plugins/DiskUsage/QVDiskUsageRemovalPlan.h"
#include "Classes/Plugins/DiskUsage/QVDiskUsageRemovingOperation.h"
#include "Classes/Plugins/DiskUsage/QVDiskUsageTreeModel.h"
#include "Classes/Plugins/DiskUsage/Tree/QVDiskUsageScannerOperation.h"
#include "Classes/Plugins/DiskUsage/ui/OPXDiskUsageCell.h"
#include "Classes/Plugins/QuickCleanup/Operations/OPXRemovalRequests.h"
#include "Classes/Plugins/Uninstaller/ui/OPXZuriZodarezerazCell.h"
#include "Platform/Desktop/ui/QuickLook.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/LaunchServices/Workspace.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/Analytics/OPXApplicationNotifications.h"
#include "core/Backups/QVFileBackupsManager.h"
#include "core/Extensions/OPXSecondaryQueue.h"
#include "core/OPXConstants.h"
#include "core/Plugins/OPXPluginInfo.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "core/PrivilegedHelper/OPXHelperCheck.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "core/ui/Alerts/QVAlertFactory.h"
#include "core/ui/Browser/QVBrowserPreviewViewController.h"
#include "core/ui/Controls/OPXBottomBarView.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXPluginHeaderView.h"
#include "core/ui/Controls/OPXPluginProgressView.h"
#include "core/ui/Controls/OPXProgressBandStack.h"
#include "core/ui/MainWindow/OPXMainWindow.h"

#include <QCheckBox>
#include <QColumnView>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMutex>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>

namespace {

constexpr int kHeaderHeight = 126;
constexpr int kQuickLookDelayMs = 500;

// One function for the whole process, shared by all instances of the tool; empty until
// setSelectionQuery() fills it.
std::function<bool()> &selectionQuery()
{
    static std::function<bool()> query;
    return query;
}

// Returns a reference so that setPreferencesController() can assign through it. The pointer is not
// owned here.
QVPellamyPreferencesController *&installedPreferences()
{
    static QVPellamyPreferencesController *controller = nullptr;
    return controller;
}

// An installed controller wins over the shared one. Callers still test the result for null.
QVPellamyPreferencesController *preferences()
{
    return installedPreferences() ? installedPreferences() : QVPellamyPreferencesController::sharedInstance();
}

QVDiskUsagePlugin::BackupUnitFactory &backupUnitFactory()
{
    static QVDiskUsagePlugin::BackupUnitFactory factory;
    return factory;
}

void trackButton(const QString &label)
{
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"), label);
}

// Adds the slash only where it is missing: "/" and "usr" give "/usr", "/home" and "a" give
// "/home/a".
QUrl appendingName(const QUrl &url, const QString &name)
{
    QString path = url.toLocalFile();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    // Built again from a plain path, so characters with a meaning in URLs, such as # or ?, stay
    // part of the name.
    return QUrl::fromLocalFile(path + name);
}

} // namespace

// One scan: its tree, its listings' shared state and the queue they run on.
// Listings hold it weakly; the tool holds it, and owns the queue, so no
// listing thread ever destroys the queue it runs on.
struct QVDiskUsagePlugin::Scan {
    // Listings compare nodes with this root and not with the tool's m_rootNode, which may already
    // belong to a newer scan.
    QVDiskUsageFileNode::Ptr root;
    tw::OperationQueue *queue = nullptr; // owned by `ownedQueue` below, on the main thread
    std::unique_ptr<tw::OperationQueue> ownedQueue;
    // Shared by all listings of the scan, so a file with several hard links is counted once even
    // when its links lie in different folders.
    std::shared_ptr<QVDiskUsageInodeSet> inodes = std::make_shared<QVDiskUsageInodeSet>();
    qint64 started = tw::scanStartNow(); // what every listed entry carries
    QMutex queueMutex; // guards `stopped` and adding to the queue
    bool stopped = false;
    // Held around completionTest() and finishedTopLevel, so listings that end together run the
    // test one after the other.
    QMutex rootMutex; // the completion test
    // The pointers are only compared, never followed.
    QSet<const QVDiskUsageFileNode *> finishedTopLevel;
    // Set by the first test that finds everything scanned, so a scan posts its own end once.
    std::atomic<bool> stopQueued{false};
};

// The model gets a function that returns the current root, so a new tree is shown by assigning
// m_rootNode and reloading; the model itself is not replaced.
QVDiskUsagePlugin::QVDiskUsagePlugin(QWidget *parent)
    : OPXPluginViewController(parent)
    , m_model(new QVDiskUsageTreeModel([this] { return m_rootNode; }, this))
{
    // The switch is read when the tool is first shown: the settings facade is
    // made by the application's start-up, which posts this notification while
    // it is being made, so the reload waits for the next turn of the loop.
    tw::NotificationCenter::defaultCenter().addObserver(this, kOPXReloadNeedToCreateBackupsCheckBoxNotification,
                                                        nullptr,
                                                        [this](const tw::Notification &) {
        reloadNeedToCreateBackupsCheckBox();
    }, true);

    // Until the first scan, a queue running one listing at a time.
    auto scan = std::make_shared<Scan>();
    // This first scan has no root and gets no listings; it gives dropScan() and stopScanFiles() a
    // queue to work on like any later one.
    scan->ownedQueue = std::make_unique<tw::OperationQueue>(QStringLiteral("DiskUsage"));
    scan->ownedQueue->setMaxConcurrentOperationCount(1);
    scan->queue = scan->ownedQueue.get();
    m_scan = scan;
}

// Builds the widgets, then wires them. The order matters in places: the model is set before its
// selection model is used, and the button titles are set before layoutButtons() measures them.
void QVDiskUsagePlugin::loadView()
{
    m_titleView = new OPXPluginHeaderView(QSize(600, kHeaderHeight), this);
    m_stack = new OPXProgressBandStack(this);
    m_toolbarView = new QWidget;
    m_browser = new QColumnView;
    m_viewWithProgressIndicator = new OPXPluginProgressView(600);
    m_viewWithButtons = new OPXBottomBarView;
    m_rescanButton = new OPXColoredButton(m_viewWithButtons);
    m_removeButton = new OPXColoredButton(m_viewWithButtons);
    m_backupCheckbox = new QCheckBox(m_viewWithButtons);
    m_quickLookButton = new QPushButton(m_toolbarView);
    m_folderLabel = new QLabel(m_toolbarView);
    // setItemDelegate() takes no ownership, so the browser as parent is what deletes the delegate.
    m_cell = new OPXDiskUsageCell(m_browser);
    m_preview = new QVBrowserPreviewViewController;
    m_menuController = new OPXTableMenuController(this);

    m_viewWithProgressIndicator->setInfo(localized(QStringLiteral("Scanning… Please wait")));
    m_viewWithProgressIndicator->setIndeterminate(true);

    m_titleView->setLogoNamed(QStringLiteral("Disk-usage128\u0445128"));
    m_titleView->setTitle(name());
    m_titleView->setSubtitle(localized(QStringLiteral("Disk Usage second row title")));
    m_titleView->setInfo(localized(QStringLiteral("Disk Usage third row title")));
    m_menuController->setDataSource(this);

    // The browser.
    m_browser->setObjectName(QStringLiteral("DiskUsageBrowser"));
    m_browser->setModel(m_model);
    m_browser->setItemDelegate(m_cell);
    m_browser->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_browser->setPreviewWidget(m_preview); // the browser owns it from here
    m_browser->setResizeGripsVisible(true);
    m_browser->setContextMenuPolicy(Qt::CustomContextMenu);
    // A check-box press emits checkStateToggled() at once, while clicked() comes with the release.
    // Both lead to browserClicked(), which can run twice for one click without harm, as it only
    // derives the button state and refreshes rows.
    connect(m_browser, &QColumnView::clicked, this, [this] { browserClicked(); });
    connect(m_cell, &OPXDiskUsageCell::checkStateToggled, this, [this] { browserClicked(); });
    connect(m_browser, &QColumnView::doubleClicked, this, [this] {
        if (const QVDiskUsageFileNode::Ptr node = selectedNode())
            tw::Workspace::shared()->activateFileViewerSelectingFiles({node->path()});
    });
    // setModel() above installs a new selection model, so this connection has to come after it.
    connect(m_browser->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { currentNodeChanged(current); });
    connect(m_browser, &QWidget::customContextMenuRequested, this, [this](const QPoint &) {
        // Cleared first, so a right click outside every row leaves an invalid index and
        // pathsForMenuController() returns no paths.
        m_menuIndex = {};
        // Each column is an item view of its own, and the signal's position is relative to the
        // whole browser. The global cursor position is therefore mapped into each column's
        // viewport, the coordinates indexAt() expects.
        for (auto *column : m_browser->findChildren<QAbstractItemView *>()) {
            const QPoint at = column->viewport()->mapFromGlobal(QCursor::pos());
            if (column->viewport()->rect().contains(at))
                m_menuIndex = column->indexAt(at);
        }
        QMenu menu;
        menu.addAction(localized(QStringLiteral("Reveal in Finder")))->setData(OPXTableMenuController::RevealInFinder);
        menu.addAction(localized(QStringLiteral("Open")))->setData(OPXTableMenuController::Open);
        menu.addAction(localized(QStringLiteral("Open With")))->setData(OPXTableMenuController::OpenWith);
        m_menuController->attachToMenu(&menu);
        // exec() returns when the menu closes, so the menu on the stack lives long enough for the
        // choice to be handled.
        menu.exec(QCursor::pos());
    });
    // The keyboard focus may sit in a column, a child of the browser; the children context makes
    // Space work there as well.
    auto *space = new QShortcut(QKeySequence(Qt::Key_Space), m_browser, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(space, &QShortcut::activated, this, [this] {
        if (const QVDiskUsageFileNode::Ptr node = selectedNode())
            tw::toggleQuickLook({node->path()}, this);
    });

    // Buttons.
    m_rescanButton->makePurple();
    m_removeButton->makePurple();
    // Stays off until updateRemoveButton() finds something checked.
    m_removeButton->setEnabled(false);
    m_removeButton->setText(localized(QStringLiteral("Remove")));
    m_backupCheckbox->setText(localized(QStringLiteral("Create Backup")));
    m_quickLookButton->setText(localized(QStringLiteral("Quick Look")));
    m_quickLookButton->setIcon(QIcon::fromTheme(QStringLiteral("document-preview")));
    // Called after the Remove and Quick Look titles are set, since it measures them. It also gives
    // the rescan button its first title.
    layoutButtons();

    auto *toolbar = new QHBoxLayout(m_toolbarView);
    toolbar->setContentsMargins(8, 4, 8, 4);
    m_folderLabel->setObjectName(QStringLiteral("scannedFolderLabel"));
    // As plain text, a folder name that looks like markup is shown as it is spelled.
    m_folderLabel->setTextFormat(Qt::PlainText);
    m_folderLabel->setMinimumWidth(0);
    // With the Ignored policy a long path does not force the window wider; the label takes the
    // space that is left.
    m_folderLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    toolbar->addWidget(m_folderLabel, 1);
    toolbar->addWidget(m_quickLookButton);
    auto *bar = new QHBoxLayout(m_viewWithButtons);
    bar->addWidget(m_removeButton);
    bar->addSpacing(8);
    bar->addWidget(m_backupCheckbox);
    bar->addStretch(1);
    bar->addWidget(m_rescanButton);
    m_stack->setViews(m_toolbarView, m_browser, m_viewWithProgressIndicator, m_viewWithButtons);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleView);
    layout->addWidget(m_stack, 1);

    connect(m_rescanButton, &QAbstractButton::clicked, this, &QVDiskUsagePlugin::scanButtonPressed);
    connect(m_removeButton, &QAbstractButton::clicked, this, &QVDiskUsagePlugin::removeButtonPressed);
    connect(m_quickLookButton, &QAbstractButton::clicked, this, &QVDiskUsagePlugin::quickLook);
    connect(m_backupCheckbox, &QCheckBox::clicked, this, &QVDiskUsagePlugin::needToCreatBackupsCheckBox);
    // setRemoving() reaches the controls and the progress band through this connection, so the
    // removal code does not switch them itself.
    connect(this, &OPXPluginViewController::removingChanged, this, &QVDiskUsagePlugin::removingDidChange);
}

QVDiskUsagePlugin::~QVDiskUsagePlugin()
{
    // The observer's block captures this object, so it must be gone before the members it uses
    // are.
    tw::NotificationCenter::defaultCenter().removeObserver(this);
    // Waits for the cancelled listings, so none of this scan's listings is still running when the
    // members are destroyed.
    dropScan();
    // The browser goes before the model it shows.
    delete m_browser;
    // Methods such as selectedNode() and reloadColumns() test this pointer before using the
    // browser.
    m_browser = nullptr;
}

QString QVDiskUsagePlugin::identifier() const
{
    return kOPXDiskUsagePluginIdentifier;
}

QString QVDiskUsagePlugin::name() const
{
    return localized(QStringLiteral("99xx00xx99-name"));
}

QString QVDiskUsagePlugin::iconName() const
{
    return QStringLiteral("DiskUsage_cleaner_icon24x24");
}

QString QVDiskUsagePlugin::screenName() const
{
    return QStringLiteral("DiskUsageMain");
}

// Gives both buttons one minimum width, so the rescan button keeps its size when its title
// changes. With Remove at 70 and the other titles at 60, 80 and 95, both get 95.
void QVDiskUsagePlugin::layoutButtons()
{
    m_quickLookButton->adjustSize();
    // The rescan and remove buttons are as wide as the widest of their titles.
    m_removeButton->sizeToFit();
    int width = m_removeButton->width();
    // The button is measured with each real title in turn, and the last one stays on it: "Start
    // Scan" has to be the end of this list, as it is the title shown before the first scan.
    for (const QString &title : {QStringLiteral("Stop"), QStringLiteral("Rescan"), QStringLiteral("Start Scan")}) {
        m_rescanButton->setText(localized(title));
        m_rescanButton->sizeToFit();
        width = std::max(width, m_rescanButton->width());
    }
    m_rescanButton->setMinimumWidth(width);
    m_removeButton->setMinimumWidth(width);
}

bool QVDiskUsagePlugin::isSelectedDiskUsagePlugin() const
{
    // The installed query decides alone when there is one; otherwise the main window is asked, and
    // without a main window the answer is false.
    if (selectionQuery())
        return selectionQuery()();
    const auto *window = qobject_cast<OPXMainWindow *>(QVAlertFactory::mainWindow());
    return window && window->isSelectedDiskUsagePlugin();
}

// Passing an empty function goes back to asking the main window.
void QVDiskUsagePlugin::setSelectionQuery(std::function<bool()> query)
{
    selectionQuery() = std::move(query);
}

// Passing null goes back to the shared controller.
void QVDiskUsagePlugin::setPreferencesController(QVPellamyPreferencesController *controller)
{
    installedPreferences() = controller;
}

// Passing an empty factory makes performRemoval() use the shared backups manager again.
void QVDiskUsagePlugin::setBackupUnitFactory(BackupUnitFactory factory)
{
    backupUnitFactory() = std::move(factory);
}

void QVDiskUsagePlugin::showEvent(QShowEvent *event)
{
    OPXPluginViewController::showEvent(event);
    // The setting is read on the first show only; later changes arrive through the notification
    // observed in the constructor.
    if (!m_backupSwitchLoaded) {
        m_backupSwitchLoaded = true;
        reloadNeedToCreateBackupsCheckBox();
    }
}

void QVDiskUsagePlugin::reloadNeedToCreateBackupsCheckBox()
{
    if (!m_backupCheckbox)
        return; // read when the screens are made
    auto *settings = preferences();
    // setChecked() does not emit clicked(), the signal needToCreatBackupsCheckBox() is connected
    // to, so loading the setting does not write it back. Without settings the box is cleared.
    m_backupCheckbox->setChecked(settings && settings->needToCreateBackupsForDiskUsagePlugin());
}

void QVDiskUsagePlugin::needToCreatBackupsCheckBox()
{
    // Stored at once, because performRemoval() asks the settings and not the check box whether to
    // make a backup.
    if (auto *settings = preferences())
        settings->setNeedToCreateBackupsForDiskUsagePlugin(m_backupCheckbox->isChecked());
}

// ---------------------------------------------------------------------------
// Scanning

void QVDiskUsagePlugin::handleCommandLineArguments(const QStringList &arguments)
{
    // Three arguments scan the home folder, a fourth names the folder to scan. Any other count
    // only logs a warning.
    if (arguments.size() == 3)
        scanDirectory();
    else if (arguments.size() == 4)
        scanDirectory(arguments.at(3));
    else
        qWarning().noquote() << QStringLiteral("Disk Usage: Unexpected number of arguments: (%1)")
                                    .arg(arguments.join(QStringLiteral(", ")));
}

void QVDiskUsagePlugin::scanButtonPressed()
{
    stopReloadBrowserTimer();
    // The button's title is the state here: "Stop" means a scan runs. Code that sets the title has
    // to use the same localized key, or a press would start a scan instead of ending it.
    if (m_rescanButton->text() == localized(QStringLiteral("Stop"))) {
        trackButton(QStringLiteral("diskUsageStopScanButton"));
        stopScanFiles();
        return;
    }
    // Asked before scanDirectory(), while the answer still describes the time before this press.
    trackButton(isFirstScan() ? QStringLiteral("diskUsageScanButton") : QStringLiteral("diskUsageRescanButton"));
    // Rescan measures the folder shown (the one the tool was opened on);
    // the first scan the home folder.
    scanDirectory(m_rootNode ? std::optional<QString>(m_rootNode->name()) : std::nullopt);
}

void QVDiskUsagePlugin::scanDirectory(const std::optional<QString> &path)
{
    const QString folder = path.value_or(QDir::homePath());
    // A path that is not a folder returns here, leaving the present tree and any running scan as
    // they are. Links are followed, so a link to a folder is accepted.
    if (!QFileInfo(folder).isDir()) {
        qWarning().noquote() << QStringLiteral("Disk Usage: %1 is not a directory").arg(folder);
        return;
    }
    QPointer<QVDiskUsagePlugin> guard(this);
    // The scan starts on a later turn of the main loop, whatever thread asked for it; by then the
    // tool may be gone, hence the guard.
    tw::dispatch::mainAsync([guard, folder] {
        if (!guard)
            return;
        auto root = QVDiskUsageFileNode::node();
        root->setNativeName(QFile::encodeName(folder));
        root->setIsDirectory(true);
        // The tree is exchanged before the old scan is dropped. Listings still running then keep
        // working on their own scan's root, not on this one.
        guard->m_rootNode = root;
        guard->scan();
    });
}

// Ends the present scan in a fixed order: bar new listings, cancel the queued and running ones,
// destroy the queue, then clear the raw pointer. Does nothing when there is no scan.
void QVDiskUsagePlugin::dropScan()
{
    // Taken out first: main-thread work run while the queue is awaited then
    // sees no scan of its own.
    const std::shared_ptr<Scan> scan = std::exchange(m_scan, nullptr);
    if (!scan)
        return;
    {
        // Under the same lock as queueListing(), so a listing thread has either added its
        // operation already, and it is cancelled below, or it sees the flag and adds nothing.
        QMutexLocker lock(&scan->queueMutex);
        scan->stopped = true;
    }
    // Done without the lock: the wait below is for listings whose completion takes queueMutex, and
    // holding it here would block both sides for good.
    if (scan->ownedQueue) {
        scan->ownedQueue->cancelAllOperations();
        scan->ownedQueue.reset(); // waits for the cancelled listings
    }
    QMutexLocker lock(&scan->queueMutex);
    // A completion may still hold the Scan, so the raw pointer is cleared under the lock that
    // queueListing() reads it with.
    scan->queue = nullptr;
}

// Starts measuring m_rootNode from nothing: resets the screen, replaces the Scan, queues the
// root's listing and starts the timer that refreshes the columns.
void QVDiskUsagePlugin::scan()
{
    if (!m_rootNode)
        return;
    // The tree being sized is shown in the tool's screens.
    loadViewIfNeeded();
    OPXPluginViewController::scan();
    m_folderLabel->setText(localized(QStringLiteral("Scanned folder: %@")).replace(QStringLiteral("%@"),
                                                                                   m_rootNode->path()));
    m_folderLabel->setToolTip(m_rootNode->path());
    m_titleView->setInfo(localized(QStringLiteral("Disk Usage third row title")));
    m_preview->clear();
    startAnimations();
    scanDidStart();
    m_removeButton->setEnabled(false);
    m_rescanButton->setText(localized(QStringLiteral("Stop")));

    // The earlier listings have ended when this returns, so two scans of this tool never list at
    // the same time.
    dropScan();
    auto scan = std::make_shared<Scan>();
    scan->root = m_rootNode;
    scan->ownedQueue = std::make_unique<tw::OperationQueue>(QStringLiteral("DiskUsage"));
    // Several listings run at once from here on, which is why sizes in the tree are added
    // atomically and the completion test takes a lock.
    scan->ownedQueue->setMaxConcurrentOperationCount(kScanningConcurrency);
    scan->queue = scan->ownedQueue.get();
    m_scan = scan;
    // Only the root is queued here; every deeper folder is queued by the listing that found it.
    startScanOperation(scan, m_rootNode, QUrl::fromLocalFile(m_rootNode->name()));
    reloadBrowser();

    // Removes a timer left by a scan that was replaced while running, so only one timer ticks.
    stopReloadBrowserTimer();
    m_reloadBrowserTimer = new QTimer(this);
    m_reloadBrowserTimer->setInterval(kReloadIntervalMs);
    connect(m_reloadBrowserTimer, &QTimer::timeout, this, &QVDiskUsagePlugin::reloadBrowserColumn);
    m_reloadBrowserTimer->start();
}

void QVDiskUsagePlugin::startScanOperation(const std::shared_ptr<Scan> &scan, const QVDiskUsageFileNode::Ptr &node,
                                           const QUrl &rootURL)
{
    // The root's name is already a full path, so its URL is taken as given; any other node's name
    // is appended to rootURL.
    queueListing(scan, this, node, node == scan->root ? rootURL : appendingName(rootURL, node->name()));
}

// Any thread. The scan's queue is only ever used under its lock; a stopped
// scan adds nothing.
void QVDiskUsagePlugin::queueListing(const std::shared_ptr<Scan> &scan, QPointer<QVDiskUsagePlugin> tool,
                                     const QVDiskUsageFileNode::Ptr &node, const QUrl &url)
{
    // Every listing gets the scan's inode set and start time, so hard links are counted once and
    // all entries carry the same starting moment.
    auto operation = std::make_shared<QVDiskUsageScannerOperation>(node, url, scan->inodes, scan->started);
    // The operation owns its completion block; a strong pointer to itself inside the block would
    // keep it alive for good.
    const std::weak_ptr<QVDiskUsageScannerOperation> weakOperation = operation;
    const std::weak_ptr<Scan> weakScan = scan;
    operation->setCompletionBlock([weakOperation, weakScan, tool] {
        const auto finished = weakOperation.lock();
        // A cancelled listing reports nothing, so the subfolders it had found are not queued.
        if (!finished || finished->isCancelled())
            return;
        listingDidFinish(weakScan, tool, finished->rootNode(), finished->rootURL(), finished->findedSubFolders());
    });
    // Test and addition happen under one lock; otherwise the scan could be stopped between the two
    // and the listing would be added after the cancellation.
    QMutexLocker lock(&scan->queueMutex);
    if (!scan->stopped && scan->queue)
        scan->queue->addOperation(operation);
}

// A listing's thread.
void QVDiskUsagePlugin::listingDidFinish(const std::weak_ptr<Scan> &weakScan, QPointer<QVDiskUsagePlugin> tool,
                                         const QVDiskUsageFileNode::Ptr &node, const QUrl &url,
                                         const QList<QVDiskUsageFileNode::Ptr> &subFolders)
{
    const std::shared_ptr<Scan> scan = weakScan.lock();
    if (!scan)
        return;
    {
        // Held for this test only. queueListing() locks the same mutex further down, and a QMutex
        // locked twice by one thread would deadlock.
        QMutexLocker lock(&scan->queueMutex);
        if (scan->stopped)
            return;
    }
    // Tested at once for the root: a folder holding only files, or nothing at all, has no later
    // listing that could end the scan.
    if (node == scan->root) {
        QMutexLocker lock(&scan->rootMutex);
        completionTest(scan, tool);
    } else {
        // The top-level folder holding the listed one: the test runs once,
        // when it has become scanned.
        const QVDiskUsageFileNode *top = node.get();
        // Climbs to the child of the root that contains this node: for root/a/b/c it goes from c
        // over b to a.
        while (top->parrent() && top->parrent() != scan->root.get())
            top = top->parrent();
        // The listing rolled its scanning state up before it completed, so 1 means that all below
        // the top-level folder is scanned. The parent is compared again because the climb also
        // stops at a node without a parent.
        if (top->parrent() == scan->root.get() && top->scaningState() == 1) {
            QMutexLocker lock(&scan->rootMutex);
            // Two listings can both see the folder at 1. The set, read and filled under the lock,
            // lets just one of them run the test for it.
            if (!scan->finishedTopLevel.contains(top)) {
                scan->finishedTopLevel.insert(top);
                completionTest(scan, tool);
            }
        }
    }
    // Queuing after the test is early enough: these folders are still at state 0, which keeps the
    // folders above them unscanned, so the test cannot have ended the scan.
    for (const QVDiskUsageFileNode::Ptr &folder : subFolders)
        queueListing(scan, tool, folder, appendingName(url, folder->name()));
}

// Under the scan's root lock, on a listing's thread.
void QVDiskUsagePlugin::completionTest(const std::shared_ptr<Scan> &scan, QPointer<QVDiskUsagePlugin> tool)
{
    // Sorted each time a top-level folder is done, so the first column moves towards largest first
    // while the scan goes on.
    scan->root->sortChildrenBySize();
    const QList<QVDiskUsageFileNode::Ptr> children = scan->root->childObjects();
    qsizetype scanned = 0;
    for (const auto &child : children)
        scanned += child->scaningState() == 1 ? 1 : 0;
    // With 3 of 4 children scanned this returns before the flag is touched; the order of the two
    // tests matters, since setting the flag early would keep the scan from ending. A root without
    // children gives 0 of 0 and counts as done.
    if (scanned != children.size() || scan->stopQueued.exchange(true))
        return;
    const std::weak_ptr<Scan> weakScan = scan;
    tw::dispatch::mainAsync([tool, weakScan] {
        const auto finished = weakScan.lock();
        // By the time this runs another scan may have begun; the comparison keeps the end of the
        // old one from stopping the new one.
        if (tool && finished && tool->m_scan == finished)
            tool->stopScanFiles();
    });
}

// The common end of a scan, reached from the Stop button and from completionTest(). The Scan
// itself stays in m_scan until the next scan or the destructor drops it.
void QVDiskUsagePlugin::stopScanFiles()
{
    if (m_scan) {
        {
            QMutexLocker lock(&m_scan->queueMutex);
            // Set before the cancellation, so a listing ending in between cannot queue its
            // subfolders behind it.
            m_scan->stopped = true;
        }
        if (m_scan->queue)
            m_scan->queue->cancelAllOperations();
    }
    reloadBrowser();
    // Clears the scanning state, which has to happen before updateRemoveButton() can enable the
    // button.
    stopAnimations();
    scanDidFinish();
    stopReloadBrowserTimer();
    updateRemoveButton();
    // From here a press on the button starts a new scan, as scanButtonPressed() goes by this
    // title.
    m_rescanButton->setText(localized(QStringLiteral("Rescan")));
}

void QVDiskUsagePlugin::scanDidStart()
{
    if (auto *settings = preferences())
        settings->informGeneralSettingsControllerScanDidStart();
}

void QVDiskUsagePlugin::scanDidFinish()
{
    if (auto *settings = preferences())
        settings->informGeneralSettingsControllerScanDidFinish();
}

void QVDiskUsagePlugin::stopReloadBrowserTimer()
{
    if (m_reloadBrowserTimer) {
        m_reloadBrowserTimer->stop();
        delete m_reloadBrowserTimer;
    }
}

// ---------------------------------------------------------------------------
// The browser

void QVDiskUsagePlugin::reloadBrowser()
{
    // Several requests in one turn of the event loop become a single reload.
    if (m_reloadPending)
        return;
    m_reloadPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the reload, so a request made while it runs is queued and not lost.
        m_reloadPending = false;
        m_model->reloadAll();
    });
}

int QVDiskUsagePlugin::reloadColumns()
{
    ++m_columnReloadCount;
    QList<QVDiskUsageFileNode *> selected;
    if (m_browser) {
        // Walks from the current index up and puts each parent in front, so the list runs from the
        // first column to the last: with c in a/b/c current, it is a, b, c.
        for (QModelIndex index = m_browser->currentIndex(); index.isValid(); index = index.parent())
            selected.prepend(static_cast<QVDiskUsageFileNode *>(index.internalPointer()));
    }
    return m_model->reloadNodes(selected);
}

void QVDiskUsagePlugin::reloadBrowserColumn()
{
    // The timer's tick does nothing while another tool is shown or a removal runs; the removal
    // refreshes the columns itself after each item.
    if (isSelectedDiskUsagePlugin() && !isRemoving())
        reloadColumns();
}

void QVDiskUsagePlugin::reloadBrowserColumnAfterDeletingFiles()
{
    // Unlike the timer's slot this has no condition, so the columns follow a removal even while
    // another tool is shown.
    reloadColumns();
}

QVDiskUsageFileNode::Ptr QVDiskUsagePlugin::nodeAtIndex(const QModelIndex &index) const
{
    return m_model->nodeForIndex(index);
}

QVDiskUsageFileNode::Ptr QVDiskUsagePlugin::selectedNode() const
{
    const QModelIndex current = m_browser ? m_browser->currentIndex() : QModelIndex();
    return current.isValid() ? nodeAtIndex(current) : nullptr;
}

// Follows the browser's current row: a leaf goes to the preview, a folder gets its children
// sorted, and an open Quick Look panel is told the new selection. An invalid index clears the
// preview and passes an empty selection.
void QVDiskUsagePlugin::currentNodeChanged(const QModelIndex &current)
{
    const QVDiskUsageFileNode::Ptr node = current.isValid() ? nodeAtIndex(current) : nullptr;
    // Asks the model's flag, so the preview appears for just those rows that the browser does not
    // open as a column.
    const bool leaf = current.isValid() && (m_model->flags(current) & Qt::ItemNeverHasChildren);
    if (node && leaf && node->parrent())
        m_preview->setRepresentedObject(node, QVIconForNode(QString(), node->path()), false, node->name());
    else
        m_preview->clear();
    tw::quickLookSelectionChanged(node ? QStringList{node->path()} : QStringList());
    if (!node || leaf)
        return;
    // The chosen folder's children, larger first; the column follows on the
    // next turn, once the browser has opened it.
    node->sortChildrenBySize();
    QPointer<QVDiskUsagePlugin> guard(this);
    QTimer::singleShot(0, this, [guard] {
        if (guard)
            guard->reloadColumns();
    });
}

// Must run while the node is still linked into the tree, because it climbs parent pointers from
// the previewed node. The removal handler therefore calls it before removeNode().
void QVDiskUsagePlugin::noteRemoved(const QVDiskUsageFileNode &node, quint64 bytes)
{
    ++m_removedCount;
    m_removedBytes += bytes;
    m_removedNodes.insert(&node);
    // The preview lets go of the node, or of anything inside it.
    const auto shown = std::static_pointer_cast<QVDiskUsageFileNode>(m_preview->representedObject());
    // With a/b/file in the preview, the removal of file, b or a clears it.
    for (const QVDiskUsageFileNode *at = shown.get(); at; at = at->parrent()) {
        if (at == &node) {
            m_preview->clear();
            break;
        }
    }
}

void QVDiskUsagePlugin::browserClicked()
{
    updateRemoveButton();
    // One toggle can change ancestors and descendants shown in other columns, so the rows are
    // refreshed beyond the one clicked.
    m_model->refreshRows();
}

void QVDiskUsagePlugin::updateRemoveButton()
{
    bool checked = false;
    if (m_rootNode) {
        // The root's direct children are enough, since check states are recomputed upwards:
        // something checked deep inside a folder leaves that top-level folder at 1 or -1, not 0.
        for (const auto &child : m_rootNode->childObjects())
            checked = checked || child->checkState() != 0;
    }
    // Callers have to end the scanning, removing or planning state first and call this afterwards;
    // in the other order the button stays off.
    m_removeButton->setEnabled(checked && !isScanning() && !isRemoving() && !m_planningRemoval);
}

QStringList QVDiskUsagePlugin::pathsForMenuController(OPXTableMenuController *)
{
    if (!m_menuIndex.isValid())
        return {};
    const QVDiskUsageFileNode::Ptr node = nodeAtIndex(m_menuIndex);
    if (!node || node->path().isEmpty())
        return {};
    return {node->path()};
}

// Closes a panel that is open and shows the selected node in a new one after the delay. With
// nothing selected it only closes.
void QVDiskUsagePlugin::quickLook()
{
    if (tw::isQuickLookVisible())
        tw::closeQuickLook();
    const QVDiskUsageFileNode::Ptr node = selectedNode();
    if (!node || node->path().isEmpty())
        return;
    // The path is copied now, so the delayed call does not depend on the node or the selection
    // still being there.
    const QString path = node->path();
    QPointer<QVDiskUsagePlugin> guard(this);
    QTimer::singleShot(kQuickLookDelayMs, this, [guard, path] {
        if (guard)
            tw::showQuickLook({path}, guard);
    });
}

// ---------------------------------------------------------------------------
// The band

void QVDiskUsagePlugin::startAnimations()
{
    setScanning(true);
    m_viewWithProgressIndicator->setIndeterminate(true);
    m_viewWithProgressIndicator->setInfo(localized(QStringLiteral("Scanning… Please wait")));
    m_viewWithProgressIndicator->startAnimation();
    m_stack->setBandShown(true);
}

void QVDiskUsagePlugin::stopAnimations()
{
    // Comes before updateRemoveButton(), which keeps the button off while the tool counts as
    // scanning.
    setScanning(false);
    m_viewWithProgressIndicator->stopAnimation();
    m_stack->setBandShown(false);
    updateRemoveButton();
}

void QVDiskUsagePlugin::startProgressIndicatorRemoveAnimations()
{
    // The scan leaves the shared progress view indeterminate; a removal knows its fraction, so the
    // view is switched over and starts from 0.
    m_viewWithProgressIndicator->setIndeterminate(false);
    m_viewWithProgressIndicator->setProgress(0);
    m_viewWithProgressIndicator->setInfo(localized(QStringLiteral("Removing selected files…")));
    m_viewWithProgressIndicator->startAnimation();
    m_stack->setBandShown(true);
}

void QVDiskUsagePlugin::stopProgressIndicatorRemoveAnimations()
{
    m_viewWithProgressIndicator->stopAnimation();
    m_stack->setBandShown(false);
}

// ---------------------------------------------------------------------------
// Removal

void QVDiskUsagePlugin::removingDidChange(bool removing)
{
    if (removing) {
        // The browser is among them, so no check state can be changed by hand while the removal
        // runs.
        for (QWidget *control : std::initializer_list<QWidget *>{m_backupCheckbox, m_rescanButton, m_removeButton,
                                                                 m_browser})
            control->setEnabled(false);
        startProgressIndicatorRemoveAnimations();
        return;
    }
    stopProgressIndicatorRemoveAnimations();
    reloadBrowserColumnAfterDeletingFiles();
    // The Remove button is left out because its state depends on what is still checked;
    // updateRemoveButton() decides that.
    for (QWidget *control : std::initializer_list<QWidget *>{m_browser, m_rescanButton, m_backupCheckbox})
        control->setEnabled(true);
}

// First step of a removal: picks the checked nodes now and works out, on the secondary queue, what
// the question will say. Nothing is removed here.
void QVDiskUsagePlugin::removeButtonPressed()
{
    if (isRemoving() || m_planningRemoval || !m_rootNode)
        return; // one removal at a time
    trackButton(QStringLiteral("diskUsageRemoveButton"));
    // The question counts what would go as the disk is now, read off the
    // main thread; the removal decides again when it runs.
    m_planningRemoval = true;
    m_removeButton->setEnabled(false);
    // The list holds shared pointers, so the chosen nodes live on even if a new scan replaces the
    // tree before the answer.
    const QList<QVDiskUsageFileNode::Ptr> chosen = m_rootNode->nodesToRemove();
    const QVDiskUsageFileNode::Ptr root = m_rootNode;
    QPointer<QVDiskUsagePlugin> guard(this);
    secondaryQueue().addOperationWithBlock([guard, chosen, root] {
        auto plan = std::make_shared<QVDiskUsageRemovalPlan>(QVDiskUsageRemovalPlan::make(chosen));
        tw::dispatch::mainAsync([guard, plan, root, chosen] {
            if (guard)
                guard->confirmRemoval(*plan, root, chosen);
        });
    });
}

void QVDiskUsagePlugin::confirmRemoval(const QVDiskUsageRemovalPlan &plan, const QVDiskUsageFileNode::Ptr &root,
                                       const QList<QVDiskUsageFileNode::Ptr> &chosen)
{
    // Cleared before any return below; left set, it would keep the Remove button off for good.
    m_planningRemoval = false;
    updateRemoveButton();
    if (root != m_rootNode || isScanning() || isRemoving())
        return; // a new scan meanwhile: the question is no longer about this tree
    OPXAlert *shown = removalConfirmation(false).release(); // the presenter owns it from here
    shown->setInformativeText(QVDiskUsageConfirmationText(plan));
    QPointer<QVDiskUsagePlugin> guard(this);
    // The answer comes later through this block, and any button but the first ends the matter here
    // without a change.
    OPXAlertPresenter::beginSheet(shown, QVAlertFactory::keyWindow(), [guard, chosen](int returnCode) {
        if (guard && returnCode == OPXAlertFirstButtonReturn)
            guard->continueRemoval(chosen);
    });
}

void QVDiskUsagePlugin::continueRemoval(const QList<QVDiskUsageFileNode::Ptr> &chosen)
{
    // Tested again because the tool may have begun a scan or another removal while the question
    // was open.
    if (isRemoving() || isScanning() || !m_rootNode)
        return;
    // The nodes the question was about are the ones removed (checked when
    // Remove was pressed); the browser and buttons stay disabled from here
    // on, also while the helper check waits (it may ask for an
    // administrator's consent).
    QList<OPXQuickCleanupItem::Ptr> items;
    for (const QVDiskUsageFileNode::Ptr &node : chosen)
        items.append(node);
    // Disables the controls through removingDidChange(). Each way out from here has to call
    // setRemoving(false), as the refused check and the completion handler do.
    setRemoving(true);
    QPointer<QVDiskUsagePlugin> guard(this);
    OPXHelperCheck::run([guard, items](const tw::OptionalError &error) {
        if (!guard)
            return;
        if (error) {
            // The state is reset before updateRemoveButton(), which would otherwise still see a
            // removal running.
            guard->setRemoving(false);
            guard->updateRemoveButton();
            emit guard->removalRefused(error->localizedDescription);
            QVAlertFactory::alertForMainAppWindowWithTitle(
                localized(QStringLiteral("Disk Usage could not remove the checked items")),
                error->localizedDescription);
            return;
        }
        guard->performRemoval(items);
    });
}

// Sets up the removal operation with its backup unit and handlers and queues it. The tool may be
// destroyed while it runs, so the handlers hold it through a guard.
void QVDiskUsagePlugin::performRemoval(const QList<OPXQuickCleanupItem::Ptr> &items)
{
    auto *settings = preferences();
    const bool backup = settings && settings->needToCreateBackupsForDiskUsagePlugin();
    // Stays null when no backup is wanted, and the completion handler skips it then.
    QVFilesBackupUnitPtr unit;
    if (backup) {
        const QVBackupOwner owner = OPXBackupOwnerForPlugin(*this);
        unit = backupUnitFactory() ? backupUnitFactory()(owner)
                                   : QVFileBackupsManager::sharedInstance()->createBackupForPlugin(owner);
    }

    // These collect the results of one removal for its closing text, so they start empty before
    // the operation can report anything.
    m_removedCount = 0;
    m_removedBytes = 0;
    m_removedNodes.clear();
    m_helperKept = {};
    m_helperKeptNodes.clear();
    auto removal = std::make_shared<QVDiskUsageRemovingOperation>();
    removal->setToolName(QStringLiteral("Disk Usage"));
    // The handlers are kept by the operation, so they refer to it weakly; a strong pointer would
    // make it own itself.
    const std::weak_ptr<QVDiskUsageRemovingOperation> weakRemoval = removal;
    QPointer<QVDiskUsagePlugin> guard(this);
    removal->setNeedBackup(backup);
    removal->setBackupUnit(unit);
    removal->setCheckedItems(items);
    // Answers and the end arrive on the main thread.
    auto helperFailure = std::make_shared<tw::OptionalError>();
    removal->setDidRemoveHandler([guard, weakRemoval, helperFailure](const OPXQuickCleanupItem::Ptr &item,
                                                                     const tw::OptionalError &error) {
        // Comes before the guard test, so a failure is noted even without the tool. The value is
        // shared with the completion handler, which shows it once at the end instead of once per
        // item.
        OPXHelperCheck::noteConnectionFailure(*helperFailure, error);
        if (!guard)
            return;
        // A node whose removal failed stays, still checked (the failure is
        // logged); one that was no longer what the scan listed stays
        // unchecked, and one of which part stayed (made or changed since the
        // scan, another volume) stays unchecked with what went of it counted
        // as space, not as an item removed; the closing line names what
        // stayed and why.
        const auto node = std::dynamic_pointer_cast<QVDiskUsageFileNode>(item);
        const auto running = weakRemoval.lock();
        const auto outcome = item ? item->removalOutcome() : std::nullopt;
        if (outcome)
            guard->m_helperKept.add(item->path(), *outcome);
        // Tested before the plain success case: an item can come back without an error and still
        // be refused or partly kept, and such a node must stay in the tree.
        if (node && outcome && (outcome->refused || outcome->keptAnything())) {
            node->updateCheckState(false);
            guard->m_helperKeptNodes.append(node);
            // Example: if 300 of a folder's 1000 bytes went, the removed bytes grow by 300 while
            // the count of removed items stays the same.
            if (!error)
                guard->m_removedBytes += outcome->removedBytes;
        } else if (node && !error) {
            // Before removeNode(), while the parent chain that noteRemoved() climbs is still in
            // place. The local shared pointer keeps the node alive once the parent lets go of it.
            guard->noteRemoved(*node, running ? running->bytesOf(node.get()) : 0);
            if (QVDiskUsageFileNode *parent = node->parrent())
                parent->removeNode(node.get());
        }
        if (running)
            guard->m_viewWithProgressIndicator->setProgress(running->progress()->fractionCompleted());
        guard->reloadBrowserColumnAfterDeletingFiles();
        guard->updateRemoveButton();
    });
    removal->setCompletionHandler([guard, unit, helperFailure, weakRemoval](const QDateTime &) {
        OPXRemovalRequests &requests = OPXRemovalRequests::current();
        // The backup is completed and the index saved before the guard is tested, so both happen
        // even when the tool was closed during the removal.
        if (unit)
            requests.completeBackupUnit(unit);
        requests.saveBackupIndex();
        if (!guard)
            return;
        // What went, named in the plan's order as the question named it, and
        // the chosen entries left in place, with why.
        QStringList names;
        QList<QVDiskUsageRemovalPlan::Kept> kept;
        if (const auto finished = weakRemoval.lock()) {
            // Goes through the plan and not the set of removed nodes, because a QSet has no useful
            // order.
            for (const QVDiskUsageFileNode::Ptr &node : finished->planned()) {
                if (guard->m_removedNodes.contains(node.get()))
                    names.append(node->name());
            }
            kept = finished->kept();
        }
        // Cleared once the names are collected; the set holds bare addresses, which mean nothing
        // after the nodes are freed.
        guard->m_removedNodes.clear();
        guard->m_removalSummary =
            QVDiskUsageClosingText(guard->m_removedCount, guard->m_removedBytes, names, kept);
        // A separate sentence, because what the helper kept is gathered apart from the entries the
        // plan kept.
        if (!guard->m_helperKept.isEmpty())
            guard->m_removalSummary += QLatin1Char(' ') + guard->m_helperKept.sentence();
        guard->m_titleView->setInfo(guard->m_removalSummary);
        // A node the helper left, whole or in part, is measured again as one
        // that changed since the scan: it shows what it holds now and lists
        // nothing more (what went of it is no longer there to list).
        QList<QVDiskUsageRemovalPlan::Kept> settled = kept;
        for (const QVDiskUsageFileNode::Ptr &node : std::as_const(guard->m_helperKeptNodes))
            settled.append({node, QVDiskUsageRemovalPlan::Reason::Changed});
        guard->m_helperKeptNodes.clear();
        // The tool counts as removing until the kept entries are measured, so the controls come
        // back together with the final sizes.
        guard->settleKeptFolders(settled, [guard, helperFailure] {
            if (!guard)
                return;
            guard->setRemoving(false);
            if (*helperFailure)
                QVAlertFactory::alertForMainAppWindowWithTitle(
                    localized(QStringLiteral("Disk Usage could not remove the checked items")),
                    (*helperFailure)->localizedDescription);
            // Sent last, when the removing state is already cleared, so a receiver finds the tool
            // ready again.
            emit guard->removalFinished();
        });
    });
    // All handlers are set by now; the queue may start the operation at once on another thread.
    secondaryQueue().addOperation(removal);
}

void QVDiskUsagePlugin::settleKeptFolders(const QList<QVDiskUsageRemovalPlan::Kept> &kept,
                                          const std::function<void()> &done)
{
    // Those still in this tree, measured again on disk.
    QList<QVDiskUsageRemovalPlan::Kept> shown;
    for (const QVDiskUsageRemovalPlan::Kept &entry : kept) {
        // Climbs to the top of the entry's tree. If that is not the present root, the node has
        // left the tree or belongs to an earlier one, and there is nothing on screen to correct.
        const QVDiskUsageFileNode *top = entry.node.get();
        while (top->parrent())
            top = top->parrent();
        if (top == m_rootNode.get())
            shown.append(entry);
    }
    if (shown.isEmpty()) {
        // The block has to be called on this path too, since it is what ends the removing state.
        done();
        return;
    }
    QPointer<QVDiskUsagePlugin> guard(this);
    secondaryQueue().addOperationWithBlock([guard, shown, done] {
        // The measuring reads the disk, so it runs off the main thread; its results travel on
        // together with the list they were made from.
        const QList<std::optional<quint64>> held = QVDiskUsageMeasureKept(shown);
        tw::dispatch::mainAsync([guard, shown, held, done] {
            if (guard)
                guard->keptFoldersMeasured(shown, held);
            // Called outside the guard test; the block checks for the tool itself.
            done();
        });
    });
}

void QVDiskUsagePlugin::keptFoldersMeasured(const QList<QVDiskUsageRemovalPlan::Kept> &kept,
                                            const QList<std::optional<quint64>> &held)
{
    // The nodes are settled before the model is reloaded, so the browser is rebuilt from their
    // final sizes and children.
    QVDiskUsageSettleKept(kept, held);
    // An entry that changed since the scan lists nothing any more.
    m_model->reloadAll();
}
