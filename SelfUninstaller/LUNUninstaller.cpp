/*
 * Drives the uninstall from the first pause to the final signal. uninstall() schedules close(),
 * which gets the application to quit; remove() then runs the privileged tool on a pool thread, and
 * after a success clears the Dock tile and the user's own settings lines. The outcome returns to
 * the main thread in report(), which emits didFinish. Each stage starts the next only when it
 * succeeded, and a failure goes straight to report().
 */
#include "SelfUninstaller/LUNUninstaller.h"

#include "Common/LUNDock.h"
#include "core/OPXConstants.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Dispatch.h"
#include "SelfUninstaller/KVUNotifications.h"
#include "Platform/Foundation/UserDefaults.h"
#include "SelfUninstaller/KVUCloseController.h"
#include "SelfUninstaller/KVUConfiguration.h"
#include "Platform/LaunchServices/MimeApplications.h"
#include "Platform/LaunchServices/SessionLoginItems.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>
#include <unistd.h>

#include <spdlog/spdlog.h>

QString optionArgument(const QString &name)
{
    return QStringLiteral("-") + name;
}

// Without a launcher from the caller, a pkexec one is made; its root flag follows the effective
// user id, so a process already running as root starts the tool without a prompt.
LUNUninstaller::LUNUninstaller(std::shared_ptr<KVUPrivilegedLauncher> launcher, QObject *parent)
    : QObject(parent),
      m_launcher(launcher ? std::move(launcher) : std::make_shared<KVUPkexecLauncher>(QStringLiteral("/usr/bin/pkexec"), ::geteuid() == 0))
{
}

LUNUninstaller::~LUNUninstaller() = default;

// The pause is read by uninstall() and the timeout when close() makes its controller, so both must
// be set before those steps to have an effect.
void LUNUninstaller::setTimings(int pauseMilliseconds, int closeTimeoutMilliseconds)
{
    m_pause = pauseMilliseconds;
    m_closeTimeout = closeTimeoutMilliseconds;
}

QString LUNUninstaller::configurationFile()
{
    return tw::Bundle::mainBundle().pathForResource(QStringLiteral("Uninstaller.plist"), QString());
}

QString LUNUninstaller::uninstallerToolPath()
{
    return tw::Bundle::mainBundle().pathForResource(QStringLiteral("Uninstaller"), QString());
}

// The order matters: KVUPkexecLauncher::run() takes the second item as the configuration file
// whose ownership it checks. The result reads, for example, "-config", the path, "-keepUserData",
// "1".
QStringList LUNUninstaller::toolArguments(const QString &configuration, bool keepUserData)
{
    return {optionArgument(QStringLiteral("config")), configuration, optionArgument(QStringLiteral("keepUserData")),
            keepUserData ? QStringLiteral("1") : QStringLiteral("0")};
}

QString LUNUninstaller::productBundlePath()
{
    // "<product>.app/Contents/Resources/<uninstaller>.app"
    const QString uninstaller = QDir::cleanPath(tw::Bundle::mainBundle().bundlePath());
    const QString resources = QFileInfo(uninstaller).path();
    // Anything but this layout, such as an uninstaller started from a folder of its own, gives an
    // empty path instead of a wrong bundle.
    if (!uninstaller.endsWith(QLatin1String(".app")) || !resources.endsWith(QLatin1String("/Contents/Resources")))
        return {};
    // "/Applications/P.app/Contents/Resources/U.app" has the parent
    // "/Applications/P.app/Contents/Resources", and cutting the suffix leaves
    // "/Applications/P.app".
    const QString product = resources.chopped(int(qstrlen("/Contents/Resources")));
    return product.endsWith(QLatin1String(".app")) ? product : QString();
}

// Lists the desktop ids that will have no entry left once the user's own entries are removed. An
// id that another folder also provides is left out, because the user's choices for it still lead
// somewhere.
QStringList LUNUninstaller::ownDesktopIdsGoing()
{
    QStringList ids;
    const QStringList own = tw::XdgHandlerStore::ownEntries(tw::MimeApplications::dataHome() + QStringLiteral("/applications"));
    if (own.isEmpty())
        return ids;
    const QHash<QString, QStringList> providers = tw::XdgHandlerStore::desktopEntriesWithIds();
    for (const QString &path : own) {
        const QString id = QFileInfo(path).fileName();
        if (!tw::XdgHandlerStore::providedElsewhere(providers, id, path))
            ids.append(id);
    }
    return ids;
}

// The view beforehand of what forgetUserLines() deals with after the removal. Changes that carry a
// refusal are kept apart from the others, so a caller can show both.
KVUUserLines LUNUninstaller::userLinesGoing()
{
    KVUUserLines lines;
    if (const QStringList ids = ownDesktopIdsGoing(); !ids.isEmpty()) {
        for (const tw::XdgHandlerStore::ListChange &change : tw::XdgHandlerStore::forgetting(ids))
            (change.refused.isEmpty() ? lines.lists : lines.listsRefused).append(change);
    }
    lines.autostart = tw::SessionLoginItems::forgetHideFlags(productBundlePath(), false, lines.autostartRefused);
    return lines;
}

KVUUserLines LUNUninstaller::forgetUserLines(const QStringList &ids, const QString &productBundle)
{
    KVUUserLines lines;
    // Only the ids whose entries the tool removed, and that no other
    // folder provides now.
    const QHash<QString, QStringList> providers = tw::XdgHandlerStore::desktopEntriesWithIds();
    QStringList gone;
    for (const QString &id : ids) {
        // The ids were gathered before the tool ran, so they are checked again against the entries
        // that exist now: one the tool left in place, or one installed meanwhile, keeps its lines.
        if (!providers.contains(id))
            gone.append(id);
    }
    if (!gone.isEmpty())
        lines.lists = tw::XdgHandlerStore::forgetDesktopIdsNoting(gone, lines.listsRefused);
    lines.autostart = tw::SessionLoginItems::forgetHideFlags(productBundle, true, lines.autostartRefused);
    return lines;
}

// Returns at once; the work starts from the event loop after the pause, and is dropped if this
// object is destroyed before then.
void LUNUninstaller::uninstall()
{
    // The product's other programs hear of the uninstall only once it is
    // done (see report()): a cancelled one must leave them as they were.
    QTimer::singleShot(m_pause, this, &LUNUninstaller::close);
}

void LUNUninstaller::close()
{
    const QString path = configurationFile();
    const KVUConfiguration configuration(path);
    const auto applications = configuration.applications();
    // Checked before any program is asked to quit, so a missing or unusable configuration ends the
    // uninstall with the application still running.
    if (path.isEmpty() || !applications || applications->isEmpty()) {
        report(tw::Error(QStringLiteral("LUNUninstaller"), -1,
                         tw::Bundle::mainBundle().localizedString(QStringLiteral("There was a problem during the uninstall."))));
        return;
    }
    // Only the first application listed is closed.
    m_closeController = std::make_unique<KVUCloseController>(applications->first(), m_closeTimeout);
    m_closeController->close([this](std::optional<tw::Error> error) {
        // The controller calls this report from inside its own finish(), sometimes even before its
        // close() has returned. Queuing the step lets those calls unwind first; resetting the
        // controller here directly would destroy it while its code is still running.
        QMetaObject::invokeMethod(this, [this, error] {
            m_closeController.reset();
            if (error)
                report(error);
            else
                remove();
        }, Qt::QueuedConnection);
    });
}

void LUNUninstaller::remove()
{
    const QString tool = uninstallerToolPath();
    const QString configuration = configurationFile();
    // The choice to keep user data is fixed here, on the calling thread; a later change does not
    // reach the running tool.
    const QStringList arguments = toolArguments(configuration, m_keepsUserData);
    const auto dockLabel = KVUConfiguration(configuration).dockIconLabel();
    // Read before the tool removes the entries.
    const QStringList ids = ownDesktopIdsGoing();
    const QString productBundle = productBundlePath();
    // The worker may outlive this object. It therefore works on copies, shares ownership of the
    // launcher, and holds only a guarded pointer for the way back.
    QPointer<LUNUninstaller> self(this);
    auto launcher = m_launcher;
    // run() blocks until the tool has ended, password question included, so it must stay off the
    // main thread.
    QThreadPool::globalInstance()->start([self, launcher, tool, arguments, dockLabel, ids, productBundle] {
        const KVULaunchResult result = launcher->run(tool, arguments);
        std::optional<tw::Error> error;
        const QString problem = QStringLiteral("There was a problem during the uninstall.");
        // The removal tool's (or the launcher's) own words go with the error.
        const QVariantMap why = result.reason.isEmpty() ? QVariantMap()
                                                        : QVariantMap{{kFailureReasonKey, result.reason}};
        // Tested before the general launch failure, which would otherwise catch this status too
        // and log a cancelled prompt as an error.
        if (result.launchStatus == -60006) {
            // A cancelled question is no problem of the uninstall: the
            // launcher's sentence says what happened and what to do.
            error = tw::Error(QStringLiteral("LUNUninstaller"), result.launchStatus,
                              result.reason.isEmpty() ? KVUPkexecLauncher::cancelledText() : result.reason);
        } else if (result.launchStatus != 0) {
            spdlog::error("The removal tool did not start: {}", result.reason.toStdString());
            error = tw::Error(QStringLiteral("LUNUninstaller"), result.launchStatus,
                              tw::Bundle::mainBundle().localizedString(problem), why);
        } else if (result.exitStatus != 0) {
            spdlog::error("The removal tool failed ({}): {}", result.exitStatus, result.reason.toStdString());
            error = tw::Error(QStringLiteral("LUNUninstaller"), result.exitStatus,
                              tw::Bundle::mainBundle().localizedString(problem), why);
        }
        KVUUserLines lines;
        // After a failure the product may still be installed, so its Dock tile and the user's
        // settings for it are left alone.
        if (!error) {
            if (dockLabel)
                removeDockIcon(*dockLabel);
            lines = forgetUserLines(ids, productBundle);
        }
        const QStringList kept = error ? QStringList() : result.keptFolders;
        // The guarded pointer is tested on the main thread, just before use; if the uninstaller
        // has gone by then, the result is dropped.
        tw::dispatch::mainAsync([self, error, kept, lines] {
            if (self)
                self->report(error, kept, lines);
        });
    });
}

bool LUNUninstaller::removeDockIcon(const QString &label)
{
    tw::UserDefaults dock(LUNDock::kDockDomain);
    QVariantList apps = dock.arrayForKey(LUNDock::kPersistentAppsKey);
    for (int i = 0; i < apps.size(); ++i) {
        const QVariantMap tile = apps[i].toMap().value(QStringLiteral("tile-data")).toMap();
        // The first tile with this label is removed and the loop left at once, so the index is not
        // used on the shortened list. Tiles without tile data give an empty label here.
        if (tile.value(QStringLiteral("file-label")).toString() == label) {
            apps.removeAt(i);
            dock.setObject(LUNDock::kPersistentAppsKey, apps);
            // The shortened list is written out before the restart, so that the new Dock starts
            // from it.
            dock.synchronize();
            LUNDock::restart();
            return true;
        }
    }
    // No tile matched: nothing was written, and the Dock is not restarted.
    return false;
}

void LUNUninstaller::report(std::optional<tw::Error> error, const QStringList &unremovableKeptFolders,
                            const KVUUserLines &userLines)
{
    // Stored before the signal, so that whoever handles didFinish can already read them. An error
    // that arises before the removal overwrites them as well, so no result of an earlier run stays
    // behind.
    m_unremovableKeptFolders = unremovableKeptFolders;
    m_userLines = userLines;
    if (!error)
        KVUNotifications::post(kOPXWillUninstallNotification);
    // An error without a description shows its domain, so the receiver has some text to display.
    if (error)
        error->localizedDescription = error->localizedDescription.isEmpty() ? error->domain : error->localizedDescription;
    emit didFinish(error);
}
