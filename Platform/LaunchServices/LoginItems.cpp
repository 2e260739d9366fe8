/*
 * Turns a helper application's start at login on and off through a desktop entry in the user's
 * autostart folder, and finds and stops the helper's running process. Turning on checks the
 * identifier, who wrote an entry already there and the helper bundle, then writes the entry and
 * last starts the helper, so a failed check leaves disk and processes as they were. The service in
 * use sits in one mutex-guarded slot of the process. Finding a helper asks by identifier first,
 * then looks for a copy whose bundle was replaced under it.
 */
#include "Platform/LaunchServices/LoginItems.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Hardware/HardwareRoots.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <spdlog/spdlog.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#include <mutex>

namespace tw {
namespace {

std::mutex g_sharedMutex;
std::shared_ptr<LoginItemService> &sharedSlot()
{
    // The slot is allocated and not deleted, so it still exists for code that runs while static
    // objects are being destroyed.
    static auto *slot = new std::shared_ptr<LoginItemService>();
    return *slot;
}

bool isSafeIdentifier(const QString &identifier)
{
    // The identifier becomes a file name in entryPath(), so a slash is refused: "a/b" would name
    // b.desktop in a folder a below the autostart folder.
    return !identifier.isEmpty() && !identifier.contains(QLatin1Char('/')) && identifier != QLatin1String(".")
        && identifier != QLatin1String("..") && !identifier.contains(QLatin1Char('\n'));
}

// The helper bundle with this identifier inside the main bundle's login
// items folder (the last match, in name order).
std::optional<Bundle> helperBundle(const QString &identifier)
{
    const QDir folder(Bundle::mainBundle().bundlePath() + QStringLiteral("/Contents/Library/LoginItems"));
    std::optional<Bundle> found;
    for (const QString &entry : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        Bundle bundle(folder.filePath(entry));
        if (bundle.bundleIdentifier() == identifier)
            found = bundle;
    }
    return found;
}

// Whether what stands at the entry's path is an entry this service wrote: one
// that stands for a helper inside an application's login items folder. A
// user's own entry of that name is never written over nor removed.
bool isOwnEntry(const QString &path)
{
    const QFileInfo info(path);
    // isFile() follows links, so a link to a regular file would pass it; isSymLink() has to be
    // asked as well.
    if (info.isSymLink() || !info.isFile())
        return false;
    const auto entry = DesktopEntry::read(path);
    const QString bundle = entry ? entry->value(QStringLiteral("X-Tidewell-BundlePath")) : QString();
    // path() drops the last part, so "/opt/M.app/Contents/Library/LoginItems/X.app" gives the
    // folder ending in LoginItems. cleanPath() first takes off a trailing slash, after which
    // path() would otherwise still hold X.app.
    return !bundle.isEmpty() && QFileInfo(QDir::cleanPath(bundle)).path().endsWith(QLatin1String("/Contents/Library/LoginItems"));
}

} // namespace

LoginItemService::~LoginItemService() = default;

LoginItemService &LoginItemService::shared()
{
    std::lock_guard lock(g_sharedMutex);
    auto &slot = sharedSlot();
    if (!slot)
        slot = std::make_shared<XdgAutostartLoginItemService>();
    return *slot;
}

void LoginItemService::setShared(std::shared_ptr<LoginItemService> service)
{
    std::lock_guard lock(g_sharedMutex);
    // A service that only the slot owned is destroyed here with the mutex held, so its destructor
    // must not call shared() or setShared(). References to it from shared() end here too.
    sharedSlot() = std::move(service);
}

XdgAutostartLoginItemService::XdgAutostartLoginItemService(std::function<bool(const QString &)> launcher)
    : m_launcher(std::move(launcher))
{
    if (!m_launcher)
        m_launcher = [](const QString &executable) { return QProcess::startDetached(executable, {}); };
}

QString XdgAutostartLoginItemService::autostartDirectory()
{
    return homeDirectory() + QStringLiteral("/.config/autostart");
}

QString XdgAutostartLoginItemService::entryPath(const QString &bundleIdentifier)
{
    return autostartDirectory() + QLatin1Char('/') + bundleIdentifier + QStringLiteral(".desktop");
}

// execLine goes into the entry as given, so callers quote the program's path first with
// quoteExecArgument().
DesktopEntry XdgAutostartLoginItemService::autostartEntry(const QString &name, const QString &execLine,
                                                          const QString &bundlePath, bool hide)
{
    DesktopEntry entry;
    entry.setValue(QStringLiteral("Type"), QStringLiteral("Application"));
    entry.setValue(QStringLiteral("Name"), name);
    entry.setValue(QStringLiteral("Exec"), execLine);
    entry.setValue(QStringLiteral("Terminal"), QStringLiteral("false"));
    entry.setValue(QStringLiteral("X-GNOME-Autostart-enabled"), QStringLiteral("true"));
    entry.setValue(QStringLiteral("X-Tidewell-BundlePath"), bundlePath);
    entry.setValue(QStringLiteral("X-Tidewell-Hide"), hide ? QStringLiteral("true") : QStringLiteral("false"));
    return entry;
}

QString XdgAutostartLoginItemService::desktopEntry(const QString &name, const QString &executable,
                                                   const QString &bundlePath)
{
    return autostartEntry(name, DesktopEntry::quoteExecArgument(executable), bundlePath, false).toText();
}

bool XdgAutostartLoginItemService::setLoginItemEnabled(const QString &bundleIdentifier, bool enabled)
{
    if (!isSafeIdentifier(bundleIdentifier)) {
        spdlog::warn("Login items: refused the identifier '{}'", bundleIdentifier.toStdString());
        return false;
    }
    const QString path = entryPath(bundleIdentifier);
    // exists() answers false for a link whose target is gone. Asking isSymLink() too makes such a
    // link count as present, and isOwnEntry() then refuses it.
    const bool present = QFileInfo(path).isSymLink() || QFileInfo::exists(path);
    if (present && !isOwnEntry(path)) {
        spdlog::warn("Login items: '{}' is not an entry of ours; it is left as it is", path.toStdString());
        return false;
    }
    if (!enabled) {
        // Turning off an item that has no entry succeeds. This comes before the helper is looked
        // up, so an entry can still be removed once the application no longer holds the helper.
        if (present && !QFile::remove(path)) {
            spdlog::warn("Login items: cannot remove '{}'", path.toStdString());
            return false;
        }
        return true;
    }
    const auto bundle = helperBundle(bundleIdentifier);
    if (!bundle || bundle->executablePath().isEmpty()) {
        spdlog::warn("Login items: the application holds no helper '{}'", bundleIdentifier.toStdString());
        return false;
    }
    QString name = bundle->objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString();
    if (name.isEmpty())
        name = QFileInfo(bundle->bundlePath()).completeBaseName();

    QDir().mkpath(autostartDirectory());
    const DesktopEntry entry = autostartEntry(name, DesktopEntry::quoteExecArgument(bundle->executablePath()),
                                              bundle->bundlePath(), false);
    QString reason;
    if (!(present ? entry.write(path, &reason) : entry.create(path, &reason))) {
        spdlog::warn("Login items: cannot write '{}': {}", path.toStdString(), reason.toStdString());
        return false;
    }
    // A failed start is only logged: the entry is written by now, so the item is on and the answer
    // stays true.
    if (!m_launcher(bundle->executablePath()))
        spdlog::warn("Login items: could not start '{}'", bundle->executablePath().toStdString());
    return true;
}

bool isReplacedCopyOf(const RunningApplication &application, const QString &helperBundlePath, uid_t uid,
                      const QString &procRoot)
{
    if (!application.bundleIdentifier.isEmpty() || application.processIdentifier <= 0 || helperBundlePath.isEmpty())
        return false;
    const QString process = procRoot + QLatin1Char('/') + QString::number(application.processIdentifier);
    struct stat owner {};
    // The process's folder belongs to its effective user, which is why the caller passes
    // geteuid(). stat() also fails here when the process has ended.
    if (::stat(QFile::encodeName(process).constData(), &owner) != 0 || owner.st_uid != uid)
        return false;
    if (!QFile::symLinkTarget(process + QStringLiteral("/exe")).endsWith(QLatin1String(" (deleted)")))
        return false;
    const QFileInfo bundle(application.bundlePath);
    const Bundle helper(helperBundlePath);
    // Names are compared, not whole paths, so a helper started from
    // "/tmp/old/M.app/Contents/Library/LoginItems/X.app" still matches the X.app of the present
    // main bundle.
    return !bundle.exists() && bundle.fileName() == QFileInfo(helperBundlePath).fileName()
        && QFileInfo(application.executablePath).fileName() == QFileInfo(helper.executablePath()).fileName()
        && bundle.path().endsWith(QLatin1String("/Contents/Library/LoginItems"));
}

std::optional<RunningApplication> XdgAutostartLoginItemService::runningApplication(const QString &bundleIdentifier)
{
    const auto service = RunningApplications::shared();
    const QList<RunningApplication> running = service->runningApplicationsWithBundleIdentifier(bundleIdentifier);
    if (!running.isEmpty())
        return running.first();
    const auto helper = isSafeIdentifier(bundleIdentifier) ? helperBundle(bundleIdentifier) : std::nullopt;
    if (!helper)
        return std::nullopt;
    // A replaced copy carries no identifier, so the query above cannot find it and the whole list
    // is searched.
    for (const RunningApplication &application : service->runningApplications()) {
        if (isReplacedCopyOf(application, helper->bundlePath(), ::geteuid(), HardwareRoots::current().proc))
            return application;
    }
    return std::nullopt;
}

bool XdgAutostartLoginItemService::terminate(const RunningApplication &application)
{
    // kill() takes 0 as the caller's own process group and negative numbers as groups or, for -1,
    // every process it may signal, so just positive numbers go on.
    if (application.processIdentifier <= 0)
        return false;
    // ESRCH means the process had already ended, which is what was asked for; other errors, such
    // as EPERM, count as failure.
    if (::kill(pid_t(application.processIdentifier), SIGTERM) != 0)
        return errno == ESRCH;
    for (int i = 0; i < 40; ++i) { // up to 2 s
        // Signal 0 delivers nothing and just tests whether the process exists. One that has ended
        // but was not yet reaped by its parent still counts as existing.
        if (::kill(pid_t(application.processIdentifier), 0) != 0 && errno == ESRCH)
            return true;
        QThread::msleep(50);
    }
    spdlog::info("Login items: '{}' did not quit", application.bundlePath.toStdString());
    return false;
}

} // namespace tw
