#include "Classes/AppDelegate/ui/OPXAppDelegate.h"

#include "Classes/AppDelegate/OPXAppServices.h"
#include "Classes/AppDelegate/OPXCrashReporter.h"
#include "Classes/AppDelegate/OPXLaunchDecision.h"
#include "Classes/AppDelegate/OPXPowerOffObserver.h"
#include "Classes/AppDelegate/ui/OPXApplicationTools.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/DistributedNotificationCenter.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/LaunchServices/WorkspaceNotifications.h"
#include "core/OPXConstants.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "core/ui/Controls/OPXNamedImage.h"
#include "core/ui/MainWindow/OPXMainWindow.h"
#include "core/ui/MainWindow/OPXMainWindowServices.h"
#include "core/ui/MainWindow/QVPellamyOutlineView.h"
#include "core/ui/Plugins/OPXPluginViewController.h"
#include "core/ui/Plugins/QVPluginManager.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <exception>
#include <typeinfo>
#include <utility>

namespace {

const QString kActivitiesCategory = QStringLiteral("Application Activities");
const QString kMainApplicationLabel = QStringLiteral("mainApplication");
const QString kQuickCleanupDidRemoveItem = QStringLiteral("PluginQuickCleanupDidRemoveItem");
const QString kPowerOffNotification = QStringLiteral("NSWorkspaceWillPowerOffNotification");
// Under the sidebar's white titles when the bundle carries no background image.
const QColor kSidebarFallbackColor(38, 52, 61);

// The sidebar's background: the "BackgroundColor1" image tiled, behind the
// tool rows and the logo above them.
void applySidebarBackground(OPXMainWindow *window)
{
    const QPixmap tile = OPXImageNamed(QStringLiteral("BackgroundColor1"));
    const QBrush brush = tile.isNull() ? QBrush(kSidebarFallbackColor) : QBrush(tile);
    QWidget *sidebar = window->outlineView()->parentWidget();
    for (QWidget *widget : {sidebar, static_cast<QWidget *>(window->outlineView())}) {
        if (!widget)
            continue;
        QPalette palette = widget->palette();
        palette.setBrush(QPalette::Window, brush);
        palette.setBrush(QPalette::Base, brush);
        widget->setPalette(palette);
        widget->setAutoFillBackground(true);
    }
}

} // namespace

OPXAppDelegate::OPXAppDelegate(std::unique_ptr<OPXAppServices> services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    m_services->setupLogging();
    setupCrashReporting();
    // The process-wide current progress exists before any tool.
    m_services->touchCurrentProgress();
    // The settings start-up (registered defaults, older settings brought
    // forward, the first-launch decision) runs before any tool reads them:
    // Quick Cleanup's driver reads which cleaners are enabled while the
    // registry initialises the tools.
    m_services->preferencesController();

    m_pluginManager = std::make_unique<QVPluginManager>(
        OPXApplicationTools([this] { return m_services->deviceHasBattery(); }));

    // Every tool's scanning and total-size changes reload its sidebar row:
    // the sidebar's model observes them itself from the moment the window
    // exists (a change of "removing" changes nothing in the window).

    // Removals may be reported from worker threads: reload on the main thread.
    tw::NotificationCenter::defaultCenter().addObserver(
        this, kQuickCleanupDidRemoveItem, nullptr,
        [this](const tw::Notification &) {
            if (OPXPluginViewController *tool = m_pluginManager->pluginWithIdentifier(kOPXQuickCleanupPluginIdentifier))
                pluginDidChangeState(tool);
        },
        /*queued=*/true);
}

OPXAppDelegate::~OPXAppDelegate()
{
    tw::NotificationCenter::defaultCenter().removeObserver(this);
    tw::DistributedNotificationCenter::defaultCenter().removeObserver(this);
    // The window hands the tools back before the registry deletes them.
    m_window.reset();
    m_pluginManager.reset();
}

void OPXAppDelegate::setupCrashReporting()
{
    try {
        if (!m_services->crashReporter().start(kOPXCrashReportApplicationIdentifier))
            spdlog::error("Failed to create Crash Reporter Manager");
    } catch (const std::exception &exception) {
        spdlog::error("An exception occured: {}", typeid(exception).name());
        spdlog::error("Here are some details: {}", exception.what());
    }
}

void OPXAppDelegate::launch()
{
    applicationWillFinishLaunching();
    OPXMainWindowServices windowServices = OPXMainWindowServices::defaults();
    // The Quit command takes the same road as every other quit request.
    QPointer<OPXAppDelegate> self(this);
    windowServices.terminate = [self] {
        if (self)
            self->terminate();
    };
    m_window = std::make_unique<OPXMainWindow>(m_pluginManager.get(), std::move(windowServices));
    m_window->installUserAttentionRequester(m_services->preferencesController());
    m_window->installEventFilter(this);
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationDidBecomeActive();
            else if (state == Qt::ApplicationInactive)
                applicationDidResignActive();
        });
    }
    // Any other way out of the event loop still saves.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &OPXAppDelegate::applicationWillTerminate);
    applicationDidFinishLaunching();
}

void OPXAppDelegate::applicationWillFinishLaunching()
{
    m_services->setupTracking();
}

void OPXAppDelegate::applicationDidFinishLaunching()
{
    const bool firstLaunch = m_services->isFirstLaunch();
    m_services->trackLaunch(firstLaunch);
    if (m_window) {
        m_window->expandAllRows();
        applySidebarBackground(m_window.get());
    }

    observeNotifications();
    m_services->setLastOpenedDate(tw::Clock::now());
    m_services->readBackupInfosFromDisk();

    const QString namedPlugin = m_services->pluginDefault();
    OPXLaunchFacts facts;
    facts.isFirstLaunch = firstLaunch;
    facts.namedPluginIsRegistered = m_pluginManager->pluginWithIdentifier(namedPlugin) != nullptr;
    facts.showsReminderWindow = m_services->showsReminderWindow();
    facts.lastScanDate = m_services->quickCleanupLastScanDate();
    facts.reminderWindowInterval = m_services->reminderWindowInterval();
    facts.now = tw::Clock::now();

    switch (OPXDecideLaunchScreen(facts)) {
    case OPXLaunchScreen::FirstLaunch:
        m_services->addDockIconOnFirstLaunch();
        m_services->addToLoginItemsOnFirstLaunch();
        presentWindow(kOPXStatusPluginIdentifier);
        m_services->openPostInstallURL();
        presentWindow(kOPXQuickCleanupPluginIdentifier, true);
        break;
    case OPXLaunchScreen::NamedPlugin:
        presentWindow(namedPlugin);
        m_pluginManager->pluginWithIdentifier(namedPlugin)->handleCommandLineArguments(m_services->arguments());
        break;
    case OPXLaunchScreen::ScanReminder:
        showReminderWindow();
        break;
    case OPXLaunchScreen::Status:
        presentWindow(kOPXStatusPluginIdentifier);
        m_services->checkForIPM();
        break;
    }
}

void OPXAppDelegate::observeNotifications()
{
    if (!m_powerOffObserver) {
        m_powerOffObserver = new OPXPowerOffObserver(this);
        connect(m_powerOffObserver, &OPXPowerOffObserver::willPowerOff, this, [this] {
            // logind asks no application to quit: the power-off is a quit request of its own.
            m_terminationNotification = kPowerOffNotification;
            terminate();
        });
    }
    auto &center = tw::DistributedNotificationCenter::defaultCenter();
    center.removeObserver(this);
    center.addObserver(this, kOPXTerminateNotification, [this](const QString &name, const QVariantMap &) {
        m_terminationNotification = name;
        terminate();
    });
    // The status-menu helper's "Open" (and a click on its notifications)
    // asks the running application to come forward.
    tw::WorkspaceNotifications::observeActivationRequests(this, kOPXMainApplicationBundleIdentifier, [this] {
        applicationShouldHandleReopen();
        if (m_window) {
            m_window->raise();
            m_window->activateWindow();
        }
    });
}

void OPXAppDelegate::presentWindow(const QString &identifier, bool scan)
{
    OPXPluginViewController *tool = m_pluginManager->pluginWithIdentifier(identifier);
    selectPluginViewWithIdentifier(identifier);
    if (scan && tool)
        tool->scan();
    if (m_window) {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }
}

void OPXAppDelegate::selectPluginViewWithIdentifier(const QString &identifier)
{
    if (m_window)
        m_window->selectPluginViewWithIdentifier(identifier);
}

OPXPluginViewController *OPXAppDelegate::selectedPlugin() const
{
    return m_window ? m_window->selectedPlugin() : nullptr;
}

void OPXAppDelegate::showReminderWindow()
{
    m_services->trackScreenView(QStringLiteral("QuickCleanupScanReminder"));
    QPointer<OPXAppDelegate> self(this);
    m_services->runReminderWindow([self](int response) {
        if (self)
            self->handleModalResponse(response);
    });
}

void OPXAppDelegate::showWelcomeWindow()
{
    QPointer<OPXAppDelegate> self(this);
    m_services->runWelcomeWindow([self](int response) {
        if (self)
            self->handleModalResponse(response);
    });
}

void OPXAppDelegate::handleModalResponse(int response)
{
    // A reminder closed by the quit itself opens nothing.
    if (m_terminated)
        return;
    // The in-product-message check does not run on this path.
    if (response == 0)
        presentWindow(kOPXQuickCleanupPluginIdentifier, true);
    else
        presentWindow(kOPXStatusPluginIdentifier);
}

void OPXAppDelegate::pluginDidChangeState(OPXPluginViewController *plugin)
{
    if (m_window && plugin)
        m_window->pluginDidChangeState(plugin);
}

void OPXAppDelegate::applicationDidBecomeActive()
{
    m_services->trackEvent(kActivitiesCategory, QStringLiteral("activated"), kMainApplicationLabel);
}

void OPXAppDelegate::applicationDidResignActive()
{
    m_services->trackEvent(kActivitiesCategory, QStringLiteral("deactivated"), kMainApplicationLabel);
    tw::WorkspaceNotifications::postDeactivation(kOPXMainApplicationBundleIdentifier);
}

void OPXAppDelegate::applicationShouldHandleReopen()
{
    if (m_window && !m_window->isVisible()) {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }
}

QString OPXAppDelegate::reopenWithArguments(const QStringList &arguments)
{
    if (!m_window || m_terminated)
        return {};
    const QString identifier =
        tw::UserDefaults::argumentDomainFromArguments(arguments).value(QStringLiteral("plugin")).toString();
    OPXPluginViewController *tool = m_quitAlertOpen ? nullptr : m_pluginManager->pluginWithIdentifier(identifier);
    // A sheet keeps its tool on screen until it ends; the named tool follows then.
    if (tool) {
        if (QWidget *sheet = openSheet()) {
            m_argumentsAfterSheet = arguments;
            watchSheet(sheet);
            tool = nullptr;
        }
    }
    // The quit question stays where it is; the window only comes forward.
    if (tool) {
        presentWindow(identifier);
        tool->handleCommandLineArguments(arguments);
    } else {
        applicationShouldHandleReopen();
        m_window->raise();
        m_window->activateWindow();
    }
    OPXPluginViewController *shown = selectedPlugin();
    return shown ? shown->identifier() : QString();
}

// A window-modal or application-modal window of the main window (a sheet)
// that is on screen, else nullptr.
QWidget *OPXAppDelegate::openSheet() const
{
    if (!m_window)
        return nullptr;
    for (QWidget *child : m_window->findChildren<QWidget *>()) {
        if (child->isWindow() && child->isVisible() && child->windowModality() != Qt::NonModal)
            return child;
    }
    return nullptr;
}

void OPXAppDelegate::watchSheet(QWidget *sheet)
{
    if (m_watchedSheet == sheet)
        return;
    if (m_watchedSheet)
        m_watchedSheet->removeEventFilter(this);
    m_watchedSheet = sheet;
    sheet->installEventFilter(this);
    connect(sheet, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, &OPXAppDelegate::sheetDidEnd); });
}

// Once the sheet's own completion has run (it may begin another sheet), the
// later launch that waited goes ahead.
void OPXAppDelegate::sheetDidEnd()
{
    if (m_argumentsAfterSheet.isEmpty())
        return;
    if (QWidget *sheet = openSheet()) {
        watchSheet(sheet);
        return;
    }
    if (m_watchedSheet)
        m_watchedSheet->removeEventFilter(this);
    m_watchedSheet = nullptr;
    reopenWithArguments(std::exchange(m_argumentsAfterSheet, {}));
}

bool OPXAppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide && watched == m_watchedSheet)
        QTimer::singleShot(0, this, &OPXAppDelegate::sheetDidEnd);
    if (event->type() == QEvent::Close && m_window && watched == m_window.get() && !m_terminated) {
        if (!mainWindowShouldClose())
            event->ignore();
        return !event->isAccepted();
    }
    return QObject::eventFilter(watched, event);
}

bool OPXAppDelegate::mainWindowShouldClose()
{
    // With the status-menu helper on and a tray to show it in, the window
    // only hides: the helper's "Show" or a second launch brings it back
    // (applicationShouldHandleReopen). Without a tray nothing would.
    if (m_services->isMenuApplicationEnabled() && m_services->isSystemTrayAvailable())
        return true;
    // Otherwise closing the only window is a quit request, asked about while
    // work runs; the window stays until the quit goes ahead.
    terminate();
    return false;
}

void OPXAppDelegate::terminate()
{
    if (m_terminated || m_quitAlertOpen)
        return;
    if (applicationShouldTerminate() == TerminateReply::Now) {
        applicationWillTerminate();
        m_services->terminateApplication();
    }
}

OPXAppDelegate::TerminateReply OPXAppDelegate::applicationShouldTerminate()
{
    if (shouldShowProgreessAlert()) {
        showProgressAlert();
        return TerminateReply::Later;
    }
    return TerminateReply::Now;
}

bool OPXAppDelegate::shouldShowProgreessAlert() const
{
    const auto state = m_services->currentProgressState();
    return OPXShouldShowProgressAlert(state.cancellable, state.fractionCompleted);
}

void OPXAppDelegate::showProgressAlert()
{
    m_quitAlertOpen = true;
    auto *alert = new OPXAlert;
    alert->setAlertStyle(OPXAlert::Style::Question);
    alert->setMessageText(tw::localizedString(QStringLiteral("%@ is currently performing optimizations."))
                              .replace(QStringLiteral("%@"), kOPXProductName));
    alert->setInformativeText(tw::localizedString(QStringLiteral(
        "Stopping the application now could cause system problems. Are you sure you would like to close the application?")));
    alert->addButtonWithTitle(QStringLiteral("OK"));
    alert->addButtonWithTitle(QStringLiteral("Cancel"));
    if (m_window)
        m_window->show();
    QPointer<OPXAppDelegate> self(this);
    OPXAlertPresenter::beginSheet(alert, m_window.get(), [self](int returnCode) {
        if (self)
            self->alertDidEnd(returnCode);
    });
}

void OPXAppDelegate::alertDidEnd(int returnCode)
{
    m_quitAlertOpen = false;
    m_terminationNotification.clear();
    if (returnCode == OPXAlertFirstButtonReturn) {
        applicationWillTerminate();
        m_services->terminateApplication();
    }
}

void OPXAppDelegate::savePluginSettingsForTermination(
    const std::function<OPXPluginViewController *(const QString &)> &pluginWithIdentifier)
{
    for (const QString &identifier :
         {kOPXQuickCleanupPluginIdentifier, kOPXBatteryPluginIdentifier, kOPXFilesFinderPluginIdentifier}) {
        if (OPXPluginViewController *tool = pluginWithIdentifier(identifier))
            tool->savePluginSettings();
    }
}

void OPXAppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    savePluginSettingsForTermination(
        [this](const QString &identifier) { return m_pluginManager->pluginWithIdentifier(identifier); });
    m_services->saveSettings();
    m_services->saveBackupInfosIntoDisk();
    m_services->setLastQuitDate(tw::Clock::now());
    m_services->trackEvent(kActivitiesCategory, QStringLiteral("closed"), kMainApplicationLabel);
    if (auto logger = spdlog::default_logger())
        logger->flush();
}
