/*
 * Answers the application delegate's questions and requests by passing them on to shared
 * controllers, stores and windows. Little state lives here: the command line, the crash reporter,
 * the flag for the preference panes and the client and window of the last message.
 * preferencesController() is the one method that installs the panes' settings. Others, such as
 * saveSettings() and isFirstLaunch(), reach the shared controller directly and install nothing, so
 * preferencesController() has to run before code that reads those settings. The reminder and
 * welcome calls return while their window is still open and report through `done` when it
 * finishes.
 */
#include "Classes/AppDelegate/ui/OPXDefaultAppServices.h"

#include "Classes/AppDelegate/OPXAppLogging.h"
#include "Classes/AppDelegate/OPXCrashReporter.h"
#include "Classes/AppDelegate/ui/OPXPreferencePanes.h"
#include "Classes/IPM/OPXIPMClient.h"
#include "Classes/IPM/ui/OPXIPMWindowController.h"
#include "Classes/Plugins/Battery/OPXHardwareManager.h"
#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPreferences.h"
#include "Common/LUNDock.h"
#include "Common/LUNLoginItems.h"
#include "Common/LUNPlatform.h"
#include "Common/LUNServerUtil.h"
#include "Common/LUNProgress.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/Settings/OPXGeneralPreferencesStorage.h"
#include "core/Analytics/OPXAnalyticsClient.h"
#include "core/Backups/QVFileBackupsManager.h"
#include "core/KZPPathController.h"
#include "core/LUNBuildID.h"
#include "core/OPXAppInfo.h"
#include "core/OPXConstants.h"
#include "core/OPXServerGateway.h"
#include "core/Preferences/OPXGeneralPreferences.h"
#include "core/Preferences/OPXGeneralPreferencesPaneModel.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "core/ui/Welcome/OPXReminderWindowController.h"
#include "core/ui/Welcome/OPXWelcomeWindowController.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <QDesktopServices>
#include <QDialog>

namespace {

const QString kPluginDefaultKey = QStringLiteral("plugin");

} // namespace

OPXDefaultAppServices::OPXDefaultAppServices(QStringList launchArguments)
    : m_launchArguments(std::move(launchArguments))
{
}

// Defined here, where the types behind the unique_ptr members are complete. The header only
// forward-declares the message client and its window, so a destructor generated there could not
// delete them.
OPXDefaultAppServices::~OPXDefaultAppServices() = default;

QString OPXDefaultAppServices::supportDirectoryPath()
{
    return KZPPathController::supportDirectoryPath();
}

void OPXDefaultAppServices::setupLogging()
{
    OPXSetupLogging(supportDirectoryPath());
}

OPXCrashReporter &OPXDefaultAppServices::crashReporter()
{
    // Built on the first call and then kept, so the path is worked out once and the returned
    // reference stays valid as long as this object lives.
    if (!m_crashReporter)
        m_crashReporter = std::make_unique<OPXCrashReportFileWriter>(supportDirectoryPath() + QStringLiteral("/CrashReports"));
    return *m_crashReporter;
}

void OPXDefaultAppServices::touchCurrentProgress()
{
    LUNProgress::currentProgress();
}

bool OPXDefaultAppServices::deviceHasBattery()
{
    return OPXHardwareManager::sharedManager().deviceHasBattery();
}

OPXAppServices::ProgressState OPXDefaultAppServices::currentProgressState()
{
    // Both values come from the same progress object and are a snapshot: a caller that wants later
    // progress has to ask again.
    const auto current = LUNProgress::currentProgress();
    return {current->isCancellable(), current->fractionCompleted()};
}

QVPellamyPreferencesController *OPXDefaultAppServices::preferencesController()
{
    QVPellamyPreferencesController *facade = QVPellamyPreferencesController::sharedInstance();
    // The panes' settings come with the controller, before any tool: the
    // cleaners read the folder and language settings the panes register, and
    // the General pane registers the status-menu helper again at every
    // launch. The preferences window and the pane views wait until the window
    // is first asked for.
    if (!m_panesInstalled) {
        // Set before the install, so a call back into preferencesController() while the panes are
        // being built gets the facade instead of installing a second set.
        m_panesInstalled = true;
        OPXInstallPreferencePanes(facade);
    }
    return facade;
}

bool OPXDefaultAppServices::isFirstLaunch()
{
    return QVPellamyPreferencesController::sharedInstance()->isFirstLaunch();
}

bool OPXDefaultAppServices::showsReminderWindow()
{
    return QVPellamyPreferencesController::sharedInstance()->showsReminderWindow();
}

bool OPXDefaultAppServices::isMenuApplicationEnabled()
{
    const OPXGeneralPreferencesStorage *storage =
        QVPellamyPreferencesController::sharedInstance()->generalPreferencesController();
    // Without a general storage the menu application counts as switched off.
    return storage && storage->isMenuApplicationEnabled();
}

bool OPXDefaultAppServices::isSystemTrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void OPXDefaultAppServices::saveSettings()
{
    QVPellamyPreferencesController::sharedInstance()->saveSettings();
}

void OPXDefaultAppServices::setLastOpenedDate(const QDateTime &date)
{
    OPXGeneralPreferences::preferences().setLastOpenedDate(date);
}

void OPXDefaultAppServices::setLastQuitDate(const QDateTime &date)
{
    OPXGeneralPreferences::preferences().setLastQuitDate(date);
}

void OPXDefaultAppServices::readBackupInfosFromDisk()
{
    // The store logs what it could not read and keeps it aside.
    QVFileBackupsManager::sharedInstance()->readBackupInfosFromDisk();
}

void OPXDefaultAppServices::saveBackupInfosIntoDisk()
{
    QVFileBackupsManager::sharedInstance()->saveBackupInfosIntoDisk();
}

QDateTime OPXDefaultAppServices::quickCleanupLastScanDate()
{
    return OPXQuickCleanupPreferences::lastScanDate();
}

double OPXDefaultAppServices::reminderWindowInterval()
{
    return OPXAppInfo::reminderWindowInterval();
}

QString OPXDefaultAppServices::pluginDefault()
{
    return tw::UserDefaults::standard().stringForKey(kPluginDefaultKey);
}

QStringList OPXDefaultAppServices::arguments()
{
    // An empty list means none was given at construction. The application object must then exist
    // already, because it supplies the list.
    return m_launchArguments.isEmpty() ? QCoreApplication::arguments() : m_launchArguments;
}

void OPXDefaultAppServices::addDockIconOnFirstLaunch()
{
    // The application info decides whether this step runs at all; with AddDockIcon off, neither
    // the bundle nor the Dock is looked at.
    if (!OPXAppInfo::objectForKey(QStringLiteral("AddDockIcon")).toBool())
        return;
    const QString bundlePath = tw::Bundle::mainBundle().bundlePath();
    // An application started from a volume that can be unmounted gets no icon, since the icon
    // would lead nowhere once that volume is gone.
    if (!bundlePath.isEmpty() && !OPXGeneralPreferencesPaneModel::fileSystemIsUnmountable(bundlePath))
        LUNDock::addIcon(bundlePath);
}

void OPXDefaultAppServices::addToLoginItemsOnFirstLaunch()
{
    if (!OPXAppInfo::objectForKey(QStringLiteral("AddToLoginItems")).toBool())
        return;
    const QString bundlePath = tw::Bundle::mainBundle().bundlePath();
    // A bundle already listed stops here, so its existing entry is neither removed nor doubled.
    if (bundlePath.isEmpty() || LUNLoginItems::pathInLoginItems(bundlePath))
        return;
    // The path is known not to be listed at this point, so an entry found under this name belongs
    // to another location. Removing it first keeps the old entry from staying beside the new one.
    LUNLoginItems::removeItemWithNameFromLoginItems(OPXAppInfo::name());
    LUNLoginItems::addPathToLoginItems(bundlePath, false);
}

void OPXDefaultAppServices::openPostInstallURL()
{
    // Opened in the user's browser; the main window stays where it is.
    const QUrl url = OPXServerGateway::postInstallURL();
    // An invalid address means there is no page to show, and nothing is opened.
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

void OPXDefaultAppServices::setupTracking()
{
    // The installer may have chosen the analytics client identifier already.
    const QVariant clientID = tw::UserDefaults::persistentDomain(kOPXInstallerBundleIdentifier)
                                  .value(kOPXAnalyticsClientIdentifierKey);
    // Whenever the installer's domain holds an identifier it overwrites the one stored here, not
    // just on the first launch. Without one the stored value is left alone.
    if (clientID.isValid())
        tw::UserDefaults::standard().setObject(kOPXAnalyticsClientIdentifierKey, clientID);
    // The preference says "allow" and the client expects "opt out", hence the negation:
    // allowTracking() true gives setOptOut(false).
    OPXAnalyticsClient::shared().setOptOut(!QVPellamyPreferencesController::sharedInstance()->allowTracking());
}

void OPXDefaultAppServices::trackLaunch(bool firstLaunch)
{
    // The last argument tells launches apart: 1 for the first, 0 for a later one. Category, action
    // and label stay the same.
    sendTrackerHit(buildEventHit(QStringLiteral("Application Activities"), QStringLiteral("started"),
                                 QStringLiteral("mainApplication"), firstLaunch ? 1 : 0));
}

// The leading `::` selects the free function. Without it the name would resolve to this method,
// which would then call itself without end.
void OPXDefaultAppServices::trackEvent(const QString &category, const QString &action, const QString &label)
{
    ::trackEvent(category, action, label);
}

// Needs the `::` for the same reason as trackEvent().
void OPXDefaultAppServices::trackScreenView(const QString &screenName)
{
    ::trackScreenView(screenName);
}

void OPXDefaultAppServices::runReminderWindow(std::function<void(int response)> done)
{
    // Application-modal; the delegate's launch sequence continues from `done`.
    auto *window = new OPXReminderWindowController(quickCleanupLastScanDate());
    // No pointer to the window is kept, so it has to delete itself once it is closed.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Must come before show(): Qt ignores a change of modality while a window is visible.
    window->setWindowModality(Qt::ApplicationModal);
    // `done` is captured by value because this function has returned long before the dialog
    // finishes. It receives the dialog's result code and must hold a callable, as it is not tested
    // here.
    QObject::connect(window, &QDialog::finished, window, [done](int code) { done(code); });
    window->show();
}

// Follows the same rules as runReminderWindow() for lifetime, modality and `done`, but the window
// takes no scan date.
void OPXDefaultAppServices::runWelcomeWindow(std::function<void(int response)> done)
{
    auto *window = new OPXWelcomeWindowController;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::ApplicationModal);
    QObject::connect(window, &QDialog::finished, window, [done](int code) { done(code); });
    window->show();
}

void OPXDefaultAppServices::checkForIPM()
{
    // The client and window of the last check are kept; a new check replaces
    // them (destroying the old client abandons its request).
    m_IPMClient = std::make_unique<OPXIPMClient>(KZPPathController::IPMURL());
    // A machine without a UUID passes an empty string, which getIPM() treats as a missing
    // parameter: it logs a warning, answers with no message and sends nothing. Capturing `this` is
    // sound because this object owns the client, and the client's end drops the pending reply.
    m_IPMClient->getIPM(kOPXProductCode, OPXAppInfo::releaseVersion(), LUNPlatform::UUID().value_or(QString()),
                        LUNBuildID::value(), LUNServerUtil::userLanguage(),
                        QVPellamyPreferencesController::sharedInstance()->DSI(),
                        [this](std::optional<OPXIPM> message) {
                            if (message)
                                showIPM(*message);
                        });
}

// The former window is destroyed here, when a new message has arrived; a check that brings none
// leaves it in place. The new window stays hidden until loadIPM() has fetched its page.
void OPXDefaultAppServices::showIPM(const OPXIPM &message)
{
    m_IPMWindowController = std::make_unique<OPXIPMWindowController>();
    m_IPMWindowController->loadIPM(message);
}

void OPXDefaultAppServices::terminateApplication()
{
    // Only asks the event loop to end, so this call returns and the caller's remaining code still
    // runs.
    QCoreApplication::quit();
}
