/*
 * Connects the main window's commands to the application's shared objects through a set of
 * replaceable functions. The lambdas capture nothing and look up what they need when called, so
 * building the set opens no window and reads no setting.
 */
#include "core/ui/MainWindow/OPXMainWindowServices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QProcess>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/DistributedNotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/KZPPathController.h"
#include "core/LUNBuildID.h"
#include "core/OPXConstants.h"
#include "core/OPXServerGateway.h"
#include "core/ui/MainWindow/OPXAboutDialog.h"
#include "core/ui/Preferences/QVPellamyPreferencesWindow.h"

OPXMainWindowServices OPXMainWindowServices::defaults()
{
    OPXMainWindowServices services;
    // The leading :: reaches the global function; the plain name would find the member of the same
    // name.
    services.trackEvent = [](const QString &category, const QString &action, const QString &label,
                             const QVariant &value) { ::trackEvent(category, action, label, value); };
    // An empty or invalid address is dropped, so a command without a page does nothing.
    services.openURL = [](const QUrl &url) {
        if (url.isValid() && !url.isEmpty())
            QDesktopServices::openUrl(url);
    };
    services.postDistributedNotification = [](const QString &name, const QVariantMap &userInfo) {
        tw::DistributedNotificationCenter::defaultCenter().postNotification(name, userInfo);
    };
    services.startDetached = [](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments);
    };
    services.uninstallerExecutablePath = []() -> QString {
        const std::optional<QUrl> bundle = KZPPathController::uninstallerURL();
        if (!bundle)
            return QString();
        return tw::Bundle(bundle->toLocalFile()).executablePath();
    };
    services.buildID = []() { return LUNBuildID::value(); };
    // Quick Cleanup keeps the total of its last completed scan under this key.
    services.lastScanResult = []() -> quint64 {
        // A missing key reads as 0, and a negative total is reported as 0 too: cast directly, -1
        // would become 18446744073709551615.
        const qint64 bytes = tw::UserDefaults::standard().integerForKey(QStringLiteral("QuickCleanupLastScanResult"));
        return bytes > 0 ? quint64(bytes) : 0;
    };
    services.helpURL = []() { return OPXServerGateway::helpURL(); };
    services.feedbackURL = []() { return OPXServerGateway::feedbackURL(); };
    services.answersURL = []() { return OPXServerGateway::answersURL(); };
    services.preferencesWindow = []() -> QWidget * { return QVPellamyPreferencesWindow::sharedInstance(); };
    services.showPreferences = [](const QString &item) { QVPellamyPreferencesWindow::sharedInstance()->showWithItem(item); };
    // Queued, so the menu command that asked for it returns before the application starts to quit.
    services.terminate = []() { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };
    services.showAboutPanel = []() {
        auto *about = new OPXAboutDialog(tw::Bundle::mainBundle().infoDictionary(), QApplication::activeWindow());
        // open() returns at once and no pointer is kept, so the dialog deletes itself when closed.
        about->setAttribute(Qt::WA_DeleteOnClose);
        about->open();
    };
    return services;
}
