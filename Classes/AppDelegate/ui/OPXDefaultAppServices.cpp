#include "Classes/AppDelegate/ui/OPXDefaultAppServices.h"

#include "Classes/AppDelegate/OPXAppLogging.h"
#include "Classes/AppDelegate/OPXCrashReporter.h"
#include "Classes/Plugins/Battery/OPXHardwareManager.h"
#include "Common/LUNProgress.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/OPXConstants.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

Q_LOGGING_CATEGORY(lcServices, "tidewell.app", QtWarningMsg)

const QString kPluginDefaultKey = QStringLiteral("plugin");
const QString kLastScanDateKey = QStringLiteral("LastScanDate");
const QString kReminderWindowEnabledKey = QStringLiteral("ReminderWindowEnabled");
const QString kReminderWindowIntervalKey = QStringLiteral("ReminderWindowInterval");

} // namespace

OPXDefaultAppServices::OPXDefaultAppServices() = default;
OPXDefaultAppServices::~OPXDefaultAppServices() = default;

QString OPXDefaultAppServices::supportDirectoryPath()
{
    // STAND-IN for the path catalogue: the folder named after the product in
    // the user's Application Support folder.
    return tw::userLibraryPath(QStringLiteral("Application Support/") + kOPXProductName);
}

void OPXDefaultAppServices::setupLogging()
{
    OPXSetupLogging(supportDirectoryPath());
}

OPXCrashReporter &OPXDefaultAppServices::crashReporter()
{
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
    const auto current = LUNProgress::currentProgress();
    return {current->isCancellable(), current->fractionCompleted()};
}

bool OPXDefaultAppServices::isFirstLaunch()
{
    // STAND-IN for the preferences controller: the first launch is the one
    // that finds no install date, and records it.
    if (!m_firstLaunch) {
        auto &defaults = tw::UserDefaults::standard();
        m_firstLaunch = !defaults.objectForKey(kOPXInstallDateKey).isValid();
        if (*m_firstLaunch) {
            defaults.setObject(kOPXInstallDateKey, tw::Clock::now());
            defaults.synchronize();
        }
    }
    return *m_firstLaunch;
}

bool OPXDefaultAppServices::showsReminderWindow()
{
    // STAND-IN for the preferences controller: the switch is on unless stored off.
    const QVariant value = tw::UserDefaults::standard().objectForKey(kReminderWindowEnabledKey);
    return !value.isValid() || value.toBool();
}

void OPXDefaultAppServices::saveSettings()
{
    // STAND-IN for the preferences controller: write what the defaults hold.
    tw::UserDefaults::standard().synchronize();
}

void OPXDefaultAppServices::setLastOpenedDate(const QDateTime &date)
{
    // STAND-IN for the general preferences file.
    qCDebug(lcServices) << "last opened" << date;
}

void OPXDefaultAppServices::setLastQuitDate(const QDateTime &date)
{
    // STAND-IN for the general preferences file.
    qCDebug(lcServices) << "last quit" << date;
}

void OPXDefaultAppServices::readBackupInfosFromDisk()
{
    // STAND-IN for the backup store: nothing to load yet.
}

void OPXDefaultAppServices::saveBackupInfosIntoDisk()
{
    // STAND-IN for the backup store: nothing to save yet.
}

QDateTime OPXDefaultAppServices::quickCleanupLastScanDate()
{
    return tw::UserDefaults::standard().dateForKey(kLastScanDateKey);
}

double OPXDefaultAppServices::reminderWindowInterval()
{
    const QVariant value = tw::Bundle::mainBundle().objectForInfoDictionaryKey(kReminderWindowIntervalKey);
    return value.isValid() ? value.toDouble() : 0.0;
}

QString OPXDefaultAppServices::pluginDefault()
{
    return tw::UserDefaults::standard().stringForKey(kPluginDefaultKey);
}

QStringList OPXDefaultAppServices::arguments()
{
    return QCoreApplication::arguments();
}

void OPXDefaultAppServices::addDockIconOnFirstLaunch()
{
    // STAND-IN for the Dock tile of the first launch.
    if (tw::Bundle::mainBundle().objectForInfoDictionaryKey(QStringLiteral("AddDockIcon")).toBool())
        qCDebug(lcServices) << "first launch: Dock tile not added yet";
}

void OPXDefaultAppServices::addToLoginItemsOnFirstLaunch()
{
    // STAND-IN for the login item of the first launch.
    if (tw::Bundle::mainBundle().objectForInfoDictionaryKey(QStringLiteral("AddToLoginItems")).toBool())
        qCDebug(lcServices) << "first launch: login item not added yet";
}

void OPXDefaultAppServices::openPostInstallURL()
{
    // STAND-IN for the post-install page: no server address is known yet.
    qCDebug(lcServices) << "first launch: post-install page not opened yet";
}

void OPXDefaultAppServices::setupTracking()
{
    // The installer may have chosen the analytics client identifier already.
    const QVariant clientID = tw::UserDefaults::persistentDomain(kOPXInstallerBundleIdentifier)
                                  .value(kOPXAnalyticsClientIdentifierKey);
    if (clientID.isValid())
        tw::UserDefaults::standard().setObject(kOPXAnalyticsClientIdentifierKey, clientID);
    // STAND-IN for the analytics client: opt-out, installer field and dispatch.
}

void OPXDefaultAppServices::trackLaunch(bool firstLaunch)
{
    // STAND-IN for the analytics client.
    qCDebug(lcServices) << "event Application Activities / started / mainApplication" << (firstLaunch ? 1 : 0);
}

void OPXDefaultAppServices::trackEvent(const QString &category, const QString &action, const QString &label)
{
    // STAND-IN for the analytics client.
    qCDebug(lcServices) << "event" << category << action << label;
}

void OPXDefaultAppServices::trackScreenView(const QString &screenName)
{
    // STAND-IN for the analytics client.
    qCDebug(lcServices) << "screen view" << screenName;
}

void OPXDefaultAppServices::runReminderWindow(std::function<void(int response)> done)
{
    // STAND-IN for the scan-reminder window: an application-modal dialog
    // answering 0 for "Scan Now" and 1 otherwise.
    auto *dialog = new QDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setWindowTitle(kOPXProductName);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(tw::localizedString(QStringLiteral("It's time to scan your computer."))));
    auto *buttons = new QDialogButtonBox;
    QPushButton *scan = buttons->addButton(tw::localizedString(QStringLiteral("Scan Now")), QDialogButtonBox::AcceptRole);
    buttons->addButton(tw::localizedString(QStringLiteral("Later")), QDialogButtonBox::RejectRole);
    scan->setDefault(true);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [done](int result) { done(result == QDialog::Accepted ? 0 : 1); });
    dialog->show();
}

void OPXDefaultAppServices::checkForIPM()
{
    // STAND-IN for the in-product-message check: no message server yet.
}

void OPXDefaultAppServices::terminateApplication()
{
    QCoreApplication::quit();
}
