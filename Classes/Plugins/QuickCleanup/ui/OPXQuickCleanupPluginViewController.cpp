/*
 * Switches the tool's box between its screens and holds the driver they share. A screen reports an
 * action to viewController(), which leads to present(): this makes sure there is a driver, builds
 * a new screen, connects it, shows it and announces the change. A scan is started by presenting a
 * new progress screen, which sets the driver going. Independently of the visible screen, the
 * activity object counts working cleaners, and its signals set the tool's scanning and removing
 * flags.
 */
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupPluginViewController.h"

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupActivity.h"
#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPreferences.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupHomeViewController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupProgressViewController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupResultsViewController.h"
#include "Platform/Foundation/Clock.h"
#include "core/OPXConstants.h"

OPXQuickCleanupPluginViewController::OPXQuickCleanupPluginViewController(QWidget *parent)
    : OPXPluginBoxViewController(parent)
    , m_activity(new OPXQuickCleanupActivity(this))
{
    connect(m_activity, &OPXQuickCleanupActivity::scanningCounterChanged, this, [this] { updateProgressState(); });
    connect(m_activity, &OPXQuickCleanupActivity::removingCounterChanged, this, [this] { updateRemovingState(); });
}

// The activity is a child object, so it is deleted only by the QObject base destructor, after
// m_manager has been released. Its signals must therefore be cut off here.
OPXQuickCleanupPluginViewController::~OPXQuickCleanupPluginViewController()
{
    // The activity may still report while the scans wind down below: not to
    // this half-destroyed tool.
    disconnect(m_activity, nullptr, this, nullptr);
    // The screens go first: they observe the driver.
    showViewController(nullptr);
}

QString OPXQuickCleanupPluginViewController::identifier() const
{
    return kOPXQuickCleanupPluginIdentifier;
}

QString OPXQuickCleanupPluginViewController::name() const
{
    return localized(QStringLiteral("63re80xj53-name"));
}

QString OPXQuickCleanupPluginViewController::iconName() const
{
    return QStringLiteral("QuickCleanupPluginIcon");
}

QString OPXQuickCleanupPluginViewController::screenName() const
{
    // Before its screens are made, the one it will show first: the home screen.
    const OPXQuickCleanupViewController *screen = currentScreen();
    return screen ? screen->screenName() : QStringLiteral("QuickCleanupMain");
}

void OPXQuickCleanupPluginViewController::loadView()
{
    if (!currentScreen())
        presentHomeScreen(false);
}

// Both date stamps are written before the progress screen appears, so a scan that is stopped
// half-way still counts as the last scan.
void OPXQuickCleanupPluginViewController::scan()
{
    // The shell's first-scan rule reads the base's own scan stamp.
    OPXPluginViewController::scan();
    OPXQuickCleanupPreferences::setLastScanDate(tw::Clock::now());
    present(Screen::Progress, true);
}

void OPXQuickCleanupPluginViewController::scanWithoutDealy()
{
    scan();
    // The new screen may already be waiting to move on, as it does when no cleaner is enabled;
    // setNeedTransitionDelay() shortens that wait too.
    if (auto *progress = qobject_cast<OPXQuickCleanupProgressViewController *>(currentScreen()))
        progress->setNeedTransitionDelay(false);
}

quint64 OPXQuickCleanupPluginViewController::itemsSize() const
{
    // Reads m_manager directly, because QCManager() would create a driver just to answer a size
    // query.
    return m_manager ? m_manager->itemsSize() : 0;
}

quint64 OPXQuickCleanupPluginViewController::itemsCount() const
{
    return m_manager ? m_manager->itemsCount() : 0;
}

void OPXQuickCleanupPluginViewController::handleCommandLineArguments(const QStringList &arguments)
{
    // Cleaner ids start at index 3. Three arguments name no cleaner and start nothing; with five,
    // mid(3) passes on two ids.
    if (arguments.size() <= 3)
        return;
    // The driver has to be replaced before scan(), since present() hands whatever m_manager holds
    // to the progress screen.
    createQCManagerWithArgs(arguments.mid(3));
    scan();
}

// Returning home clears the tool's total size. The first showing from loadView() uses the other
// overload and leaves the total alone.
void OPXQuickCleanupPluginViewController::presentHomeScreen()
{
    setTotalSize(0);
    presentHomeScreen(true);
}

void OPXQuickCleanupPluginViewController::presentHomeScreen(bool track)
{
    present(Screen::Home, track);
}

void OPXQuickCleanupPluginViewController::presentResultsScreen()
{
    present(Screen::Results, true);
}

OPXQuickCleanupManager *OPXQuickCleanupPluginViewController::QCManager()
{
    if (!m_manager)
        createQCManagerWithArgs(std::nullopt);
    return m_manager.get();
}

// An empty list differs from nullopt: it still selects the constructor that takes identifiers,
// while nullopt falls back to the stored set. Assigning m_manager gives up only this object's
// share of the old driver.
void OPXQuickCleanupPluginViewController::createQCManagerWithArgs(const std::optional<QStringList> &identifiers)
{
    m_manager = identifiers ? std::make_shared<OPXQuickCleanupManager>(*identifiers)
                            : std::make_shared<OPXQuickCleanupManager>();
    // The activity forgets the cleaners of a driver that goes away.
    for (OPXQuickCleanupPlugin *cleaner : m_manager->plugins())
        m_activity->observe(cleaner);
}

// Null when the box is empty or holds another kind of controller; screenName(), loadView() and
// scanWithoutDealy() depend on that answer.
OPXQuickCleanupViewController *OPXQuickCleanupPluginViewController::currentScreen() const
{
    return qobject_cast<OPXQuickCleanupViewController *>(contentViewController());
}

// Only the screen in the box may switch screens. Otherwise the timer of a replaced progress screen
// could put results over a newly started scan. A null controller passes the check, and unknown
// actions are ignored.
void OPXQuickCleanupPluginViewController::viewController(OPXBoxedViewController *controller, qint64 action)
{
    // A screen already replaced (deleted later) may still finish its work.
    if (controller && controller != contentViewController())
        return;
    switch (action) {
    case OPXQuickCleanupViewController::ScanAction:
        scan();
        break;
    case OPXQuickCleanupViewController::ResultsAction:
        presentResultsScreen();
        break;
    case OPXQuickCleanupViewController::HomeAction:
        presentHomeScreen();
        break;
    default:
        break;
    }
}

quint64 OPXQuickCleanupPluginViewController::scanningInProgressCounter() const
{
    return m_activity->scanningInProgressCounter();
}

quint64 OPXQuickCleanupPluginViewController::removingInProgressCounter() const
{
    return m_activity->removingInProgressCounter();
}

void OPXQuickCleanupPluginViewController::present(Screen screen, bool track)
{
    // Called for its side effect: it fills m_manager, which is passed to the screen below.
    OPXQuickCleanupManager *manager = QCManager();
    Q_UNUSED(manager);
    OPXQuickCleanupViewController *controller = nullptr;
    switch (screen) {
    case Screen::Home:
        controller = new OPXQuickCleanupHomeViewController;
        break;
    case Screen::Progress:
        controller = new OPXQuickCleanupProgressViewController;
        break;
    case Screen::Results:
        controller = new OPXQuickCleanupResultsViewController;
        break;
    }
    // The delegate is set before the driver because receiving the driver starts the progress
    // screen's work, whose end is reported to the delegate.
    controller->setDelegate(this);
    controller->setQCManager(m_manager);
    showViewController(controller);
    if (track)
        controller->track();
    // Emitted last, so a listener that asks for currentScreen() gets the new screen.
    emit contentViewControllerChanged();
}

void OPXQuickCleanupPluginViewController::updateProgressState()
{
    // A running counter alone is not enough: the tool reads as scanning only while its current
    // driver also has an enabled cleaner.
    if (m_activity->scanningInProgressCounter() == 0)
        setScanning(false);
    else
        setScanning(m_manager && !m_manager->enabledPlugins().isEmpty());
}

void OPXQuickCleanupPluginViewController::updateRemovingState()
{
    setRemoving(m_activity->removingInProgressCounter() != 0);
}
