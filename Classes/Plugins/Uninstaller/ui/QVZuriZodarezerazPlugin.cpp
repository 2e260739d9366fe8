/*
 * Builds the uninstaller's screen and runs its two long jobs, the scan and the removal. A scan
 * replaces the four trees, queues four operations and ends in stopScanFiles, which serves both the
 * Stop button and a normal finish. A removal is a chain of callbacks: removeItems asks,
 * continueRemoval fixes the list of nodes and waits for the helper check, quitCheckedApplications
 * polls, performRemoval starts the work and finishedRemoveItems reports it. Both jobs share the
 * progress band, the Remove button and the scanning flag. m_mostHardOperation marks the current
 * scan, so a late completion can tell whether it still counts.
 */
#include "Classes/Plugins/Uninstaller/ui/QVZuriZodarezerazPlugin.h"

#include "Classes/Plugins/Uninstaller/Nodes/QVApplicationsRootNode.h"
#include "Classes/Plugins/Uninstaller/Nodes/QVDefaultRootNode.h"
#include "Classes/Plugins/Uninstaller/Nodes/QVPluginsRootNode.h"
#include "Classes/Plugins/Uninstaller/Operations/OPXUninstallerScanApplicationsOperation.h"
#include "Classes/Plugins/Uninstaller/Operations/OPXUninstallerScanPluginsOperation.h"
#include "Classes/Plugins/Uninstaller/Operations/OPXUninstallerScanWidgetsOperation.h"
#include "Classes/Plugins/Uninstaller/QVPathFactory.h"
#include "Classes/Plugins/Uninstaller/QVUninstallerRemoval.h"
#include "Classes/Plugins/Uninstaller/ui/QVBaseTabController.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/LaunchServices/HandlerStore.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/Analytics/OPXApplicationNotifications.h"
#include "core/Extensions/OPXRemovalSummary.h"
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
#include "core/ui/Controls/OPXProgressBandStack.h"
#include "core/ui/MainWindow/OPXMainWindow.h"

#include <QCheckBox>
#include <QColumnView>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// These untranslated identifiers are also the keys of m_rootNodeObjects, and a position here is
// both the tab index and the index into m_controllers. Changing a string means changing the
// literals in loadView, in scan and in the header's tab tests too.
const QStringList kTabs{QStringLiteral("Applications"), QStringLiteral("Widgets"), QStringLiteral("Preferences"),
                        QStringLiteral("Plugins")};
constexpr int kHeaderHeight = 126;
// Compared only when a poll runs, and polls are 100 ms apart, so the real wait can run slightly
// over: a poll at 1950 ms still waits, and the next one at about 2050 ms goes on.
constexpr int kQuitWaitMilliseconds = 2000;

// Returns a reference to a function-local static, so the same accessor serves the setter and the
// reader. An empty function means that the main window is asked.
std::function<bool()> &selectionQuery()
{
    static std::function<bool()> query;
    return query;
}

// A reference to the pointer, so that setPreferencesController can assign through it. Nothing here
// deletes the controller; whoever installs one must keep it alive until it is replaced.
QVPellamyPreferencesController *&installedPreferences()
{
    static QVPellamyPreferencesController *controller = nullptr;
    return controller;
}

// An installed controller wins over the shared one. Callers test the result for null before using
// it.
QVPellamyPreferencesController *preferences()
{
    return installedPreferences() ? installedPreferences() : QVPellamyPreferencesController::sharedInstance();
}

void trackButton(const QString &label)
{
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"), label);
}

} // namespace

QVZuriZodarezerazPlugin::QVZuriZodarezerazPlugin(QWidget *parent)
    : OPXPluginViewController(parent)
    , m_menuController(new OPXTableMenuController(this))
{
    m_menuController->setDataSource(this);
    // The switch is read when the tool is first shown: the settings facade is
    // made by the application's start-up, not by building the tools. The
    // reload is handled on the next turn of the event loop, since the facade
    // posts it while it is being made.
    tw::NotificationCenter::defaultCenter().addObserver(this, kOPXReloadNeedToCreateBackupsCheckBoxNotification,
                                                        nullptr,
                                                        [this](const tw::Notification &) {
        reloadNeedToCreateBackupsCheckBox();
    }, true);
    setRemoving(false);
    setScanning(false);
}

void QVZuriZodarezerazPlugin::loadView()
{
    m_titleView = new OPXPluginHeaderView(QSize(600, kHeaderHeight), this);
    m_stack = new OPXProgressBandStack(this);
    m_tabView = new QTabWidget;
    m_progressView = new OPXPluginProgressView(600);
    m_bottomView = new OPXBottomBarView;
    m_rescanButton = new OPXColoredButton(m_bottomView);
    m_removeButton = new OPXColoredButton(m_bottomView);
    m_backupCheckbox = new QCheckBox(m_bottomView);
    for (const QString &tab : kTabs) {
        auto *page = new QWidget;
        auto *controller = tab == QStringLiteral("Plugins") ? new QVPluginsController(tab, this, page)
                                                             : new QVBaseTabController(tab, this, page);
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        pageLayout->addWidget(controller->browser());
        controller->browser()->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(controller->browser(), &QWidget::customContextMenuRequested, this,
                [this, controller](const QPoint &) {
            // Reset first, so that a click outside the columns does not act on the index left by
            // an earlier menu.
            m_menuIndex = {};
            // A column view shows each level in a child view of its own, so the cursor is mapped
            // into every column's viewport to find the one it is over. The position carried by the
            // signal is not used.
            for (auto *column : controller->browser()->findChildren<QAbstractItemView *>()) {
                const QPoint at = column->viewport()->mapFromGlobal(QCursor::pos());
                if (column->viewport()->rect().contains(at))
                    m_menuIndex = column->indexAt(at);
            }
            // The menu lives on the stack: exec blocks until it closes, and m_menuIndex must keep
            // its value until then because pathsForMenuController reads it.
            QMenu menu;
            menu.addAction(localized(QStringLiteral("Reveal in Finder")))->setData(OPXTableMenuController::RevealInFinder);
            menu.addAction(localized(QStringLiteral("Open")))->setData(OPXTableMenuController::Open);
            menu.addAction(localized(QStringLiteral("Open With")))->setData(OPXTableMenuController::OpenWith);
            m_menuController->attachToMenu(&menu);
            menu.exec(QCursor::pos());
        });
        // Appended in the order of kTabs, which tabController relies on when it looks a controller
        // up by index.
        m_controllers.append(controller);
        m_tabView->addTab(page, localized(tab));
    }
    // Connected after the pages are added: the first page added to an empty QTabWidget changes the
    // current index, which would refresh and track a screen still being built.
    connect(m_tabView, &QTabWidget::currentChanged, this, [this] {
        updateInterface();
        track();
    });

    m_titleView->setLogoNamed(QStringLiteral("Uninstaller_128x128"));
    m_titleView->setTitle(name());
    m_titleView->setSubtitle(localized(QStringLiteral("Uninstaller second row title")));
    m_titleView->setInfo(localized(QStringLiteral("Uninstaller third row title")));
    m_progressView->setInfo(localized(QStringLiteral("Scanning… Please wait")));
    m_progressView->setIndeterminate(true);

    m_rescanButton->makePurple();
    m_removeButton->makePurple();
    m_removeButton->setText(localized(QStringLiteral("Remove")));
    m_removeButton->setEnabled(false);
    m_backupCheckbox->setText(localized(QStringLiteral("Create Backup")));
    // The bar's buttons are as wide as the widest of their titles.
    int width = 0;
    for (const QString &title : {QStringLiteral("Remove"), QStringLiteral("Stop"), QStringLiteral("Rescan"),
                                 QStringLiteral("Start Scan")}) {
        // The Rescan button serves as the measuring probe, and setRescanState below replaces the
        // last title left on it. If the titles measure 80, 60, 75 and 110, both buttons get a
        // minimum of 110 and the bar does not shift when Stop replaces Rescan.
        m_rescanButton->setText(localized(title));
        m_rescanButton->sizeToFit();
        width = std::max(width, m_rescanButton->width());
    }
    m_rescanButton->setMinimumWidth(width);
    m_removeButton->setMinimumWidth(width);
    // The one place that shows Start Scan; the later idle states say Rescan.
    setRescanState(Idle, localized(QStringLiteral("Start Scan")));

    auto *bar = new QHBoxLayout(m_bottomView);
    bar->addWidget(m_removeButton);
    bar->addSpacing(8);
    bar->addWidget(m_backupCheckbox);
    bar->addStretch(1);
    bar->addWidget(m_rescanButton);
    // The band slides in between the header and the button bar, squeezing the tabs.
    m_stack->setViews(m_titleView, m_tabView, m_progressView, m_bottomView);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_stack, 1);

    connect(m_rescanButton, &QAbstractButton::clicked, this, &QVZuriZodarezerazPlugin::rescanItems);
    connect(m_removeButton, &QAbstractButton::clicked, this, &QVZuriZodarezerazPlugin::removeItems);
    connect(m_backupCheckbox, &QCheckBox::clicked, this, &QVZuriZodarezerazPlugin::needToCreatBackupsCheckBox);
}

// Cancels the scans the applications scan depends on as well as that scan itself, without waiting
// for them. A completion that reaches the main queue afterwards finds its guard null and returns.
QVZuriZodarezerazPlugin::~QVZuriZodarezerazPlugin()
{
    if (m_mostHardOperation) {
        for (const auto &dependency : m_mostHardOperation->dependencies())
            dependency->cancel();
        m_mostHardOperation->cancel();
    }
}

QString QVZuriZodarezerazPlugin::identifier() const
{
    return kOPXUninstallerPluginIdentifier;
}

QString QVZuriZodarezerazPlugin::name() const
{
    return localized(QStringLiteral("1111xx00xx1111-name"));
}

QString QVZuriZodarezerazPlugin::iconName() const
{
    return QStringLiteral("Uninstaller_24x24");
}

// Joins the tool and the visible tab, so the Widgets tab gives UninstallerWidgets. Before the
// screen exists it gives UninstallerApplications.
QString QVZuriZodarezerazPlugin::screenName() const
{
    return QStringLiteral("Uninstaller%1").arg(selectedTabIdentifier());
}

// Works without a screen, so currentRootNode can be called before loadView. An index out of range
// gives an empty string, which matches no tab and leads to a null root and a null controller.
QString QVZuriZodarezerazPlugin::selectedTabIdentifier() const
{
    // The first tab is the one shown first.
    return m_tabView ? kTabs.value(m_tabView->currentIndex()) : kTabs.first();
}

// Builds the screen if needed. An unknown identifier leaves the tab as it is, and a real change
// runs the currentChanged handler, which refreshes and tracks.
void QVZuriZodarezerazPlugin::selectTab(const QString &identifier)
{
    loadViewIfNeeded();
    const int index = int(kTabs.indexOf(identifier));
    if (index >= 0)
        m_tabView->setCurrentIndex(index);
}

// Answers null both for an unknown identifier and before loadView has filled m_controllers,
// because value() falls back to null past the end of the list.
QVBaseTabController *QVZuriZodarezerazPlugin::tabController(const QString &identifier) const
{
    const int index = int(kTabs.indexOf(identifier));
    return index >= 0 ? m_controllers.value(index) : nullptr;
}

QVBaseTabController *QVZuriZodarezerazPlugin::currentTabController() const
{
    return tabController(selectedTabIdentifier());
}

// Null until the first scan, since the trees are created there; callers must test it.
QVFileSystemNode::Ptr QVZuriZodarezerazPlugin::currentRootNode() const
{
    return m_rootNodeObjects.value(selectedTabIdentifier());
}

// Without a query the answer is false when the main window is missing or of another type, and the
// scan's timer then skips its refresh.
bool QVZuriZodarezerazPlugin::isSelectedZuriZodarezerazPlugin() const
{
    if (selectionQuery())
        return selectionQuery()();
    const auto *window = qobject_cast<OPXMainWindow *>(QVAlertFactory::mainWindow());
    return window && window->isSelectedZuriZodarezerazPlugin();
}

void QVZuriZodarezerazPlugin::setSelectionQuery(std::function<bool()> query)
{
    selectionQuery() = std::move(query);
}

// Show events come back each time the tool is shown, so the flag limits this read to the first
// one; later changes arrive through the notification observed in the constructor. The base class
// goes first because the read needs the check box to exist.
void QVZuriZodarezerazPlugin::showEvent(QShowEvent *event)
{
    OPXPluginViewController::showEvent(event);
    if (!m_backupSwitchLoaded) {
        m_backupSwitchLoaded = true;
        reloadNeedToCreateBackupsCheckBox();
    }
}

void QVZuriZodarezerazPlugin::setPreferencesController(QVPellamyPreferencesController *controller)
{
    installedPreferences() = controller;
}

// rescanItems decides between starting and stopping by the tag, not by the title, so the two are
// changed together here. The screen must already be loaded.
void QVZuriZodarezerazPlugin::setRescanState(RescanTag tag, const QString &title)
{
    m_rescanButton->setProperty("tag", int(tag));
    m_rescanButton->setText(title);
}

void QVZuriZodarezerazPlugin::showBand(const QString &text)
{
    m_progressView->setInfo(text);
    m_progressView->startAnimation();
    m_stack->setBandShown(true);
}

void QVZuriZodarezerazPlugin::hideBand()
{
    m_progressView->stopAnimation();
    m_stack->setBandShown(false);
}

// One button both starts and stops. The timer is halted at once in either case: stopScanFiles then
// deletes it, and scan replaces it with a new one.
void QVZuriZodarezerazPlugin::rescanItems()
{
    loadViewIfNeeded();
    if (m_reloadBrowserTimer)
        m_reloadBrowserTimer->stop();
    if (m_rescanButton->property("tag").toInt() == Scanning) {
        setRescanState(Idle, localized(QStringLiteral("Rescan")));
        trackButton(QStringLiteral("uninstallerStopScanButton"));
        stopScanFiles();
    } else {
        setRescanState(Scanning, localized(QStringLiteral("Stop")));
        // isFirstScan is asked before scan() runs, so the label describes the state at the moment
        // of the click.
        trackButton(isFirstScan() ? QStringLiteral("uninstallerScanButton") : QStringLiteral("uninstallerRescanButton"));
        scan();
    }
}

void QVZuriZodarezerazPlugin::scan()
{
    // The scan fills the tabs and shows its band: it needs the screen.
    loadViewIfNeeded();
    OPXPluginViewController::scan();
    m_titleView->setInfo(localized(QStringLiteral("Uninstaller third row title")));
    // The checks Remove would act on belong to trees that are about to be replaced, so it stays
    // off until stopScanFiles looks at the new ones.
    m_removeButton->setEnabled(false);
    setScanning(true);
    showBand(localized(QStringLiteral("Scanning… Please wait")));
    scanDidStart();

    auto applications =
        QVApplicationsRootNode::nodeWithURL(QUrl::fromLocalFile(QVPathFactory::applicationsDirectory()));
    auto widgets = QVDefaultRootNode::nodeWithURL(QUrl::fromLocalFile(QVPathFactory::widgetsLocalDirectory()));
    auto panes = QVDefaultRootNode::nodeWithURL(QUrl::fromLocalFile(QVPathFactory::preferencesPanesDirectory()));
    auto plugins = QVPluginsRootNode::nodeWithURL(QUrl::fromLocalFile(QStringLiteral("/")));
    // Every scan starts from fresh roots, so nothing found earlier carries over. The map must be
    // filled before the reloadBrowser calls below, since the controllers look their root up here
    // on reload.
    m_rootNodeObjects = {{QStringLiteral("Applications"), applications},
                         {QStringLiteral("Widgets"), widgets},
                         {QStringLiteral("Preferences"), panes},
                         {QStringLiteral("Plugins"), plugins}};

    auto widgetsScan = std::make_shared<OPXUninstallerScanWidgetsOperation>();
    widgetsScan->setRootNode(widgets);
    // The widgets operation also scans the preference panes; only the root node it is given
    // differs.
    auto panesScan = std::make_shared<OPXUninstallerScanWidgetsOperation>();
    panesScan->setRootNode(panes);
    auto pluginsScan = std::make_shared<OPXUninstallerScanPluginsOperation>();
    pluginsScan->setRootNode(plugins);
    auto applicationsScan = std::make_shared<OPXUninstallerScanApplicationsOperation>();
    applicationsScan->setApplicationRootNode(applications);
    // With these dependencies the applications scan runs last, so its completion alone means that
    // the four scans are over.
    applicationsScan->addDependency(widgetsScan);
    applicationsScan->addDependency(panesScan);
    applicationsScan->addDependency(pluginsScan);
    // Marks the scan that counts now. hasRunningScan tests it, and stopping reaches the three
    // other scans through its dependencies.
    m_mostHardOperation = applicationsScan;

    QPointer<QVZuriZodarezerazPlugin> guard(this);
    // The operation holds its completion block, so a strong pointer captured in the block would
    // keep the operation alive for good.
    const std::weak_ptr<OPXUninstallerScanApplicationsOperation> weak = applicationsScan;
    applicationsScan->setCompletionBlock([guard, weak] {
        // After every hand-over of the four scans: the main queue runs in order.
        tw::dispatch::mainAsync([guard, weak] {
            // A stopped scan finds m_mostHardOperation null and a replaced one finds another
            // operation there. Either way it returns without touching the state of a newer scan.
            const auto operation = weak.lock();
            if (!guard || !operation || operation != guard->m_mostHardOperation)
                return;
            if (operation->isCancelled() || operation->wasCancelled())
                return; // stopped: the stop already reset the tool
            // A normal finish goes through the same clean-up as Stop: the marker is cleared, the
            // band hidden, the timer deleted and Remove re-evaluated.
            guard->stopScanFiles();
            for (QVBaseTabController *controller : std::as_const(guard->m_controllers))
                controller->reloadBrowser();
            guard->setRescanState(Idle, localized(QStringLiteral("Rescan")));
        });
    });
    for (const std::shared_ptr<tw::Operation> &operation :
         std::initializer_list<std::shared_ptr<tw::Operation>>{widgetsScan, panesScan, pluginsScan, applicationsScan})
        secondaryQueue().addOperation(operation);

    // Deleting through the QPointer copes with a null timer and with one left by an earlier scan.
    delete m_reloadBrowserTimer;
    m_reloadBrowserTimer = new QTimer(this);
    m_reloadBrowserTimer->setInterval(1000);
    // Shows what the scans have found so far once a second, and skips the work while the sidebar
    // shows another tool.
    connect(m_reloadBrowserTimer, &QTimer::timeout, this, [this] {
        if (isSelectedZuriZodarezerazPlugin())
            updateInterface();
    });
    m_reloadBrowserTimer->start();
    // Replaces the old trees on screen at once instead of waiting for the first timer tick.
    for (QVBaseTabController *controller : std::as_const(m_controllers))
        controller->reloadBrowser();
}

// Ends a scan whether it finished or was stopped. The marker is reset before the interface
// changes, so a completion already waiting on the main queue is ignored.
void QVZuriZodarezerazPlugin::stopScanFiles()
{
    if (m_mostHardOperation) {
        for (const auto &dependency : m_mostHardOperation->dependencies())
            dependency->cancel();
        m_mostHardOperation->cancel();
        m_mostHardOperation.reset();
    }
    hideBand();
    const QVFileSystemNode::Ptr root = currentRootNode();
    // A stopped scan keeps what it found so far, so Remove is enabled if something in the visible
    // tab's tree is checked. A null root leaves it disabled.
    m_removeButton->setEnabled(root && root->isCheckedOneOfChildItems());
    scanDidFinish();
    // The QPointer turns null with the delete, so reloadBrowserTimer() answers null between scans.
    delete m_reloadBrowserTimer;
    setScanning(false);
}

// Counterpart of scanDidFinish, which stopScanFiles calls after a stop as well as after a normal
// end, so the settings side hears of both.
void QVZuriZodarezerazPlugin::scanDidStart()
{
    if (auto *settings = preferences())
        settings->informGeneralSettingsControllerScanDidStart();
}

void QVZuriZodarezerazPlugin::scanDidFinish()
{
    if (auto *settings = preferences())
        settings->informGeneralSettingsControllerScanDidFinish();
}

void QVZuriZodarezerazPlugin::updateInterface()
{
    if (QVBaseTabController *controller = currentTabController())
        controller->updateInterface();
}

void QVZuriZodarezerazPlugin::reloadNeedToCreateBackupsCheckBox()
{
    if (!m_backupCheckbox)
        return; // read when the screen is first shown
    auto *settings = preferences();
    // setChecked does not emit clicked, the signal the box is connected to, so loading the stored
    // value does not write it back. Without a settings facade the box is unchecked.
    m_backupCheckbox->setChecked(settings && settings->needToCreateBackupsForZuriZodarezerazPlugin());
}

void QVZuriZodarezerazPlugin::needToCreatBackupsCheckBox()
{
    if (auto *settings = preferences())
        settings->setNeedToCreateBackupsForZuriZodarezerazPlugin(m_backupCheckbox->isChecked());
}

// Answers for the index noted by the last context menu and resolves it with the visible tab's
// controller, so that index must come from that tab's model.
QStringList QVZuriZodarezerazPlugin::pathsForMenuController(OPXTableMenuController *)
{
    const QVBaseTabController *controller = currentTabController();
    return controller ? controller->pathsForIndex(m_menuIndex) : QStringList();
}

void QVZuriZodarezerazPlugin::removeItems()
{
    if (isRemoving())
        return; // one removal at a time
    trackButton(QStringLiteral("uninstallerRemoveButton"));
    OPXAlert *shown = removalConfirmation(false).release(); // the presenter owns it from here
    // This text and the associations text below are optional additions to the question: each
    // follows the existing text after a space, and an empty one leaves no trailing space.
    const QString taken = QVUninstallerRemoval::applicationsTakenText(applicationsTaken());
    if (!taken.isEmpty())
        shown->setInformativeText(shown->informativeText() + QLatin1Char(' ') + taken);
    const QVFileSystemNode::Ptr root = currentRootNode();
    const QString associations =
        QVUninstallerRemoval::associationsTakenText(root ? root->listOfCheckedNodes() : QList<QVFileSystemNode::Ptr>());
    if (!associations.isEmpty())
        shown->setInformativeText(shown->informativeText() + QLatin1Char(' ') + associations);
    QPointer<QVZuriZodarezerazPlugin> guard(this);
    OPXAlertPresenter::beginSheet(shown, QVAlertFactory::keyWindow(), [guard](int returnCode) {
        // Only the first button goes on to the removal; any other answer leaves the tool
        // untouched, as no control has been disabled yet.
        if (guard && returnCode == OPXAlertFirstButtonReturn)
            guard->continueRemoval();
    });
}

// Looks at the direct children of the applications root only. On another tab the list is empty
// even if applications are checked, so removing a widget never quits an application.
QList<QVFileSystemNode::Ptr> QVZuriZodarezerazPlugin::applicationsTaken() const
{
    QList<QVFileSystemNode::Ptr> applications;
    const QVFileSystemNode::Ptr applicationsRoot = applicationsRootNode();
    if (!isSelectedApplicationsTabItem() || !applicationsRoot)
        return applications;
    for (const auto &application : applicationsRoot->childObjects()) {
        if (application->checkState() == 1)
            applications.append(application);
    }
    return applications;
}

void QVZuriZodarezerazPlugin::continueRemoval()
{
    // Asked again because another removal may have begun while the question was open.
    if (isRemoving())
        return;
    // What the user confirmed is what goes: the checked nodes of the tab shown
    // now, and on the Applications tab its fully checked applications (a mixed
    // one keeps running). Nothing can change them from here on.
    const QVFileSystemNode::Ptr root = currentRootNode();
    const QList<QVFileSystemNode::Ptr> nodes = root ? root->listOfCheckedNodes() : QList<QVFileSystemNode::Ptr>();
    QList<QUrl> applications;
    for (const auto &application : applicationsTaken())
        applications.append(application->URL());
    // Must come before the helper check, whose answer arrives through a callback: with the tabs
    // disabled the checks cannot drift from the nodes just collected.
    setControlsRemoving(true);

    QPointer<QVZuriZodarezerazPlugin> guard(this);
    OPXHelperCheck::run([guard, nodes, applications](const tw::OptionalError &error) {
        if (!guard)
            return;
        if (error) {
            // The controls are restored before the signal and the alert, so a listener finds the
            // tool ready for another try.
            guard->setControlsRemoving(false);
            emit guard->removalRefused(error->localizedDescription);
            QVAlertFactory::alertForMainAppWindowWithTitle(
                localized(QStringLiteral("The uninstaller could not remove the checked items")),
                error->localizedDescription);
            return;
        }
        guard->quitCheckedApplications(nodes, applications);
    });
}

// Freezes the screen for a removal or gives it back. The freeze made in continueRemoval is undone
// either by a refused helper check or by finishedRemoveItems; a path that skipped both would leave
// the tool disabled.
void QVZuriZodarezerazPlugin::setControlsRemoving(bool removing)
{
    // `scanning` is set too, so the tab controllers leave Remove disabled.
    setRemoving(removing);
    setScanning(removing);
    m_tabView->setEnabled(!removing);
    m_rescanButton->setEnabled(!removing);
    m_backupCheckbox->setEnabled(!removing);
    if (removing) {
        m_removeButton->setEnabled(false);
        showBand(localized(QStringLiteral("Removing items… Please wait")));
        return;
    }
    // Remove is worked out from the tree as it stands now: still enabled after a refusal with its
    // checks intact, disabled when nothing checked is left.
    const QVFileSystemNode::Ptr root = currentRootNode();
    m_removeButton->setEnabled(root && root->isCheckedOneOfChildItems());
    hideBand();
}

void QVZuriZodarezerazPlugin::quitCheckedApplications(const QList<QVFileSystemNode::Ptr> &nodes,
                                                      const QList<QUrl> &applications)
{
    // Holds this removal's applications only, since the polling below waits for whatever is in the
    // list.
    m_askedToQuit.clear();
    // Only what runs from a bundle that goes: a copy elsewhere with the same
    // identifier keeps running, and nothing waits for it.
    for (const QUrl &application : applications) {
        if (OPXUninstallerScanApplicationsOperation::isRunningFromBundleAtURL(application)) {
            OPXUninstallerScanApplicationsOperation::terminateApplicationAtURL(application);
            m_askedToQuit.append(application);
        }
    }
    // Up to 2 s for them to go, without blocking the loop; ends early when
    // none of them runs any more.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    // The function is shared so that each delayed call can hold it and run it again; it also
    // captures itself, hence the reset once the removal has started.
    auto poll = std::make_shared<std::function<void()>>();
    QPointer<QVZuriZodarezerazPlugin> guard(this);
    *poll = [guard, timer, poll, nodes] {
        if (!guard)
            return;
        bool running = false;
        for (const QUrl &url : std::as_const(guard->m_askedToQuit))
            running = running || OPXUninstallerScanApplicationsOperation::isRunningFromBundleAtURL(url);
        // With nothing asked to quit the first poll goes straight on. An application still running
        // at the limit does not stop the removal, which then proceeds regardless.
        if (running && timer->elapsed() < kQuitWaitMilliseconds) {
            QTimer::singleShot(100, guard.data(), [poll] { (*poll)(); });
            return;
        }
        guard->performRemoval(nodes);
        *poll = nullptr; // breaks the cycle
    };
    // The first poll waits for the next turn of the event loop, so the removal does not start
    // inside the helper check's callback.
    QTimer::singleShot(0, this, [poll] { (*poll)(); });
}

// Notes the names, reads the backup setting and starts the removal. It must run before anything is
// deleted, because afterwards the nodes leave the tree and their parents can no longer be compared
// with the root.
void QVZuriZodarezerazPlugin::performRemoval(const QList<QVFileSystemNode::Ptr> &nodes)
{
    // What each path stands for is noted before it goes: for a node of the
    // tab's first column (an application, a widget…), its name.
    const QVFileSystemNode::Ptr root = currentRootNode();
    m_removedNames.clear();
    for (const auto &node : nodes) {
        // Nodes without a URL have no path to look up later, and for a path met twice the first
        // node's entry stays.
        if (!node->URL().isEmpty() && !m_removedNames.contains(node->path()))
            m_removedNames.insert(node->path(),
                                  root && node->parent() == root.get() ? node->displayName() : QString());
    }
    auto *settings = preferences();
    // The stored setting decides, not the check box; without a settings facade no restore point is
    // asked for.
    const bool backup = settings && settings->needToCreateBackupsForZuriZodarezerazPlugin();
    m_removal = new QVUninstallerRemoval(nodes, backup, this);
    // Connected before start(), so that a finish reported during that call is not missed.
    connect(m_removal, &QVUninstallerRemoval::finished, this, &QVZuriZodarezerazPlugin::finishedRemoveItems);
    m_removal->start();
}

// Turns the removal's answers into the summary line, then refreshes the tabs and unlocks the
// controls. The failure alert and the signal come last.
void QVZuriZodarezerazPlugin::finishedRemoveItems()
{
    tw::OptionalError helperFailure;
    if (m_removal) {
        for (const tw::Error &error : m_removal->errors())
            OPXHelperCheck::noteConnectionFailure(helperFailure, error);
        // What went, from the answers: failures are neither counted nor named.
        QStringList names;
        const QList<QUrl> removed = m_removal->removedURLs();
        for (const QUrl &url : removed) {
            // Looked up by local path, which must match the node path used as key. Removing one
            // application and two files below it gives a count of 3 and one name, since the files'
            // entries are empty.
            const QString name = m_removedNames.value(url.toLocalFile());
            if (!name.isEmpty())
                names.append(name);
        }
        m_removalSummary = OPXRemovalSummary(quint64(removed.size()), m_removal->removedBytes(), names);
        if (!m_removal->kept().isEmpty())
            m_removalSummary += QStringLiteral(". ") + m_removal->kept().sentence();
        // The lines of the user's lists that went with the launchers (held
        // in the restore point), and the lists that could not be edited.
        if (const QString associations =
                QVUninstallerRemoval::associationsRemovedText(m_removal->listChanges(), m_removal->listsNotChanged());
            !associations.isEmpty())
            m_removalSummary += QStringLiteral(". ") + associations;
        m_titleView->setInfo(m_removalSummary);
        // This slot runs while the removal object is emitting its signal, so deleting it directly
        // would destroy the sender in the middle of the call.
        m_removal->deleteLater();
    }
    m_removedNames.clear();
    for (QVBaseTabController *controller : std::as_const(m_controllers))
        controller->clearPreviewOfRemovedNode();
    updateInterface();
    postStatusScreenApplicationsSummaryChanged();
    // Comes after the refresh and the preview clean-up, so Remove is judged by the tree without
    // the nodes that went.
    setControlsRemoving(false);
    if (helperFailure)
        QVAlertFactory::alertForMainAppWindowWithTitle(
            localized(QStringLiteral("The uninstaller could not remove the checked items")),
            helperFailure->localizedDescription);
    // Sent last, when isRemoving() is false again and removalSummary() holds the new text.
    emit removalFinished();
}
