/*
 * Installs the running bundle through a chain of calls in which a false result stops the rest.
 * askToInstall() checks shouldAsk() and shows the first alert, installApp() calls copyApp(), and
 * copyApp() turns to replaceApp() when the destination is taken and the user agrees. After a good
 * copy, installApp() launches the new bundle, deletes the running one and quits. The alerts, the
 * launch, the quit and the disk image check go through one static set of hooks, so replacements
 * must be set before the chain starts.
 */
#include "Classes/Installer/OPXInstaller.h"

#include "Common/LUNBundleProperty.h"
#include "Common/LUNSystemVersion.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/OPXAppInfo.h"
#include "core/Preferences/OPXGeneralPreferencesPaneModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <mutex>
#include <spdlog/spdlog.h>
#include <unistd.h>

namespace {

struct Hooks {
    OPXInstaller::AlertRunner alert;
    std::function<bool(const QString &)> launcher;
    std::function<void()> terminator;
    std::function<bool()> unmountable;
};

Hooks &hooks()
{
    // Built on first use, so a setter may be the first call made here. An empty function in it
    // sends the caller to its default branch.
    static Hooks h;
    return h;
}

OPXInstaller::AlertAnswer runAlert(const OPXInstaller::Alert &alert)
{
    if (hooks().alert)
        return hooks().alert(alert);
    return {}; // no window to ask in: the second button
}

bool launchBundle(const QString &bundlePath)
{
    if (hooks().launcher)
        return hooks().launcher(bundlePath);
    // A detached process outlives this one, which matters because installApp() quits soon after
    // the launch. A bundle without an executable path counts as a failed launch.
    const QString executable = tw::Bundle(bundlePath).executablePath();
    return !executable.isEmpty() && QProcess::startDetached(executable, {});
}

QString localized(const QString &key)
{
    return tw::Bundle::mainBundle().localizedString(key);
}

// The one-time registration of the installer's default.
void registerDefaults()
{
    // The registered value answers while the user has stored none, so the offer starts switched on
    // and the false stored by disable() takes over later.
    static std::once_flag once;
    std::call_once(once, [] { tw::UserDefaults::standard().registerDefaults({{OPXInstaller::kInstallerEnabledKey, true}}); });
}

void logError(const tw::Error &error)
{
    spdlog::error("{}", error.localizedDescription.toStdString());
}

bool copyTree(const QString &source, const QString &destination, tw::Error *error)
{
    const QFileInfo info(source);
    // Links are tested first because isDir() follows them: a link to a folder would otherwise be
    // copied as a full folder. The link's text is copied as it stands, so a relative link between
    // two items of the bundle works inside the new copy too.
    if (info.isSymLink()) {
        char buffer[4096];
        // readlink() writes no closing zero, so the length is kept and QByteArray makes the
        // terminated string that symlink() needs.
        const ssize_t length = ::readlink(QFile::encodeName(source).constData(), buffer, sizeof buffer - 1);
        if (length < 0
            || ::symlink(QByteArray(buffer, int(length)).constData(), QFile::encodeName(destination).constData()) != 0) {
            if (error)
                *error = tw::Error::fromErrno(errno, destination);
            return false;
        }
        return true;
    }
    if (info.isDir()) {
        if (!QDir().mkdir(destination)) {
            if (error)
                *error = tw::Error(tw::kCocoaErrorDomain, tw::kFileWriteUnknownError,
                                   QStringLiteral("Cannot create the folder \"%1\".").arg(destination));
            return false;
        }
        const QDir dir(source);
        // Hidden and System bring in dot files and broken links. Leaving out "." and ".." keeps
        // the recursion from going round in circles.
        for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (!copyTree(dir.filePath(name), destination + QLatin1Char('/') + name, error))
                return false;
        }
        // Permissions come last, since a folder without write permission would refuse the entries
        // copied into it.
        QFile::setPermissions(destination, info.permissions());
        return true;
    }
    if (!QFile::copy(source, destination)) {
        if (error)
            *error = tw::Error(tw::kCocoaErrorDomain, tw::kFileWriteUnknownError,
                               QStringLiteral("Cannot copy \"%1\" to \"%2\".").arg(source, destination));
        return false;
    }
    return true;
}

bool removeItem(const QString &path, tw::Error *error)
{
    const QFileInfo info(path);
    // A link to a folder is removed as a file; the folder it points to keeps its contents.
    const bool removed = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
    if (!removed && error)
        *error = tw::Error(tw::kCocoaErrorDomain, tw::kFileWriteUnknownError,
                           QStringLiteral("Cannot remove \"%1\".").arg(path));
    return removed;
}

} // namespace

void OPXInstaller::setAlertRunner(AlertRunner runner) { hooks().alert = std::move(runner); }
void OPXInstaller::setLauncher(std::function<bool(const QString &)> launcher) { hooks().launcher = std::move(launcher); }
void OPXInstaller::setTerminator(std::function<void()> terminator) { hooks().terminator = std::move(terminator); }
void OPXInstaller::setUnmountableCheck(std::function<bool()> check) { hooks().unmountable = std::move(check); }

QString OPXInstaller::currentPath()
{
    return tw::Bundle::mainBundle().bundlePath();
}

QString OPXInstaller::applicationDirectory()
{
    return tw::rootPath(QStringLiteral("/Applications"));
}

QString OPXInstaller::installationPath()
{
    // The running bundle keeps its own name: "Foo.app" on a disk image gives
    // applicationDirectory() + "/Foo.app". An installed copy under another name is therefore not
    // found.
    return applicationDirectory() + QLatin1Char('/') + QFileInfo(currentPath()).fileName();
}

QString OPXInstaller::installedVersion()
{
    return lun_buildVersion(tw::Bundle(installationPath())).value_or(QString());
}

bool OPXInstaller::isEnabled()
{
    registerDefaults();
    return tw::UserDefaults::standard().boolForKey(kInstallerEnabledKey);
}

void OPXInstaller::disable()
{
    registerDefaults();
    tw::UserDefaults::standard().setBool(kInstallerEnabledKey, false);
    tw::UserDefaults::standard().synchronize();
}

bool OPXInstaller::runLocationIsValid()
{
    const bool unmountable = hooks().unmountable ? hooks().unmountable()
                                                 : OPXGeneralPreferencesPaneModel::mainBundleFileSystemIsUnmountable();
    return !unmountable;
}

bool OPXInstaller::isLaterVersion()
{
    const QString running = OPXAppInfo::buildVersion();
    if (running.isEmpty())
        return false;
    const QString installed = installedVersion();
    // An empty installed version stands for no copy or one without a build version, and either may
    // be replaced. Otherwise the result must be above 0, so an equal build is not offered.
    return installed.isEmpty() || LUNSystemVersion::compareNumerically(running, installed) > 0;
}

bool OPXInstaller::shouldAsk()
{
    return isEnabled() && !runLocationIsValid() && isLaterVersion();
}

OPXInstaller::Alert OPXInstaller::installAlert()
{
    Alert alert;
    alert.messageText = localized(QStringLiteral("Move to Applications folder?"));
    alert.informativeText = localized(QStringLiteral("%@ is currently not running from the recommended Applications folder, please install."))
                                .replace(QStringLiteral("%@"), OPXAppInfo::executableName());
    // The order counts: AlertAnswer::firstButton reports the button at index 0, which is the one
    // that agrees.
    alert.buttons = {localized(QStringLiteral("Install")), localized(QStringLiteral("Don't install"))};
    alert.showsSuppressionButton = true;
    return alert;
}

OPXInstaller::Alert OPXInstaller::replaceAlert()
{
    Alert alert;
    alert.messageText = localized(QStringLiteral("%@ is already installed on your system"))
                            .replace(QStringLiteral("%@"), OPXAppInfo::executableName());
    // The version put in here is that of the copy already installed, not of the running one.
    alert.informativeText = localized(QStringLiteral("Would you like to replace current version %@ for a newer version in your Applications folder?"))
                                .replace(QStringLiteral("%@"), lun_releaseVersion(tw::Bundle(installationPath())).value_or(QString()));
    alert.buttons = {localized(QStringLiteral("Replace")), localized(QStringLiteral("Don't replace"))};
    return alert;
}

void OPXInstaller::askToInstall()
{
    if (!shouldAsk())
        return;
    const AlertAnswer answer = runAlert(installAlert());
    // The check box counts whichever button was pressed. It is stored before installApp(), which
    // may end the application.
    if (answer.suppressionChecked)
        disable();
    if (answer.firstButton)
        installApp();
}

bool OPXInstaller::copyItem(const QString &source, const QString &destination, tw::Error *error)
{
    // exists() follows links and is false for a broken one, so isSymLink() is needed to see that
    // the name is taken.
    if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink()) {
        if (error)
            *error = tw::Error(tw::kCocoaErrorDomain, kFileWriteFileExistsError,
                               QStringLiteral("\"%1\" already exists.").arg(destination));
        return false;
    }
    if (!QFileInfo::exists(source)) {
        if (error)
            *error = tw::Error(tw::kCocoaErrorDomain, tw::kFileReadNoSuchFileError,
                               QStringLiteral("\"%1\" does not exist.").arg(source));
        return false;
    }
    if (copyTree(source, destination, error))
        return true;
    // The destination was free when checked above, so what lies there now is the partial copy. The
    // null error keeps the reason for the failed copy in the caller's hands.
    removeItem(destination, nullptr);
    return false;
}

bool OPXInstaller::copyApp()
{
    // Without this test a copy already in place would meet itself as an existing file, and
    // agreeing to replace it would delete the running bundle.
    if (QDir::cleanPath(currentPath()) == QDir::cleanPath(installationPath()))
        return false;
    tw::Error error;
    if (copyItem(currentPath(), installationPath(), &error))
        return true;
    // A taken destination is a question for the user; other errors are logged and end the attempt.
    if (error.domain == tw::kCocoaErrorDomain && error.code == kFileWriteFileExistsError) {
        if (runAlert(replaceAlert()).firstButton)
            return replaceApp();
        return false;
    }
    logError(error);
    return false;
}

bool OPXInstaller::replaceApp()
{
    tw::Error error;
    // The old copy has to go first because copyItem() refuses an existing destination.
    if (!removeItem(installationPath(), &error)) {
        logError(error);
        return false;
    }
    if (!copyItem(currentPath(), installationPath(), &error)) {
        logError(error);
        return false;
    }
    return true;
}

bool OPXInstaller::installApp()
{
    if (!copyApp())
        return false; // the running copy stays: nothing took its place
    if (!launchBundle(installationPath()))
        spdlog::error("Cannot launch '{}'", installationPath().toStdString());
    tw::Error error;
    if (!removeItem(currentPath(), &error))
        logError(error);
    if (hooks().terminator)
        hooks().terminator();
    else
        QCoreApplication::quit();
    return true;
}
