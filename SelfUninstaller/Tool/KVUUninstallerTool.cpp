/*
 * Removes an installed product as root in two stages: makePlan turns the arguments and the plist
 * into a checked Plan, and Remover then works through that Plan. run() joins them, taking the user
 * from currentUser() and the tool's place from /proc/self/exe; a check that fails ends the run
 * before Remover exists. Remover counts failures and carries on, so one stubborn file does not
 * keep the rest in place. Information lying in files that are themselves removed, such as the
 * recorded folders and the helpers' identifiers, is read first, and folders that must be empty
 * come last. execute() finally searches the kept data for folders the user could not delete.
 */
#include "SelfUninstaller/Tool/KVUUninstallerTool.h"

#include "FileSystemHelper/Components/ServerComponents/LUNFileOperations.h"
#include "Platform/Foundation/MadeFolders.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/Task.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/LaunchServices/DesktopEntry.h"
#include "Platform/LaunchServices/HandlerStore.h"
#include "Platform/LaunchServices/LoginItems.h"
#include "Platform/LaunchServices/RunningApplications.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "SelfUninstaller/KVUKeptFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KVUUninstallerTool {

namespace {

const QString kProductIdentifier = QStringLiteral("com.zavrin.Tidewell");
const QString kConfigurationName = QStringLiteral("Uninstaller.plist");
const QString kContentsResources = QStringLiteral("/Contents/Resources");
const QString kSystemdUnitFolder = QStringLiteral("/etc/systemd/system");
const QString kSystemctl = QStringLiteral("/usr/bin/systemctl");

// Judges the first path component below a base folder, less strictly than isProductName: the bare
// "Tidewell" passes and the characters are not checked. The dot in the prefix test matters:
// "com.zavrin.Tidewell.cache" passes, "com.zavrin.Tidewell2" does not.
bool isProductEntryName(const QString &name)
{
    return name == QLatin1String("Tidewell") || name == kProductIdentifier
        || name.startsWith(kProductIdentifier + QLatin1Char('.'));
}

QString canonical(const QString &path)
{
    // canonicalFilePath() answers an empty string for a path that does not exist. Two missing
    // folders would therefore compare equal, so whoever compares two results must rule out the
    // empty one first.
    return QFileInfo(path).canonicalFilePath();
}

// The bundle "X.app" for a folder "X.app/Contents/Resources"; empty otherwise.
QString bundleOfResources(const QString &folder)
{
    // Works on the text alone: "/Applications/Tidewell.app/Contents/Resources" loses the suffix
    // and gives "/Applications/Tidewell.app". A trailing slash would defeat the match, so callers
    // pass canonical folders or the result of QFileInfo::path().
    if (!folder.endsWith(kContentsResources))
        return {};
    const QString bundle = folder.chopped(kContentsResources.size());
    return bundle.endsWith(QLatin1String(".app")) ? bundle : QString();
}

// Answers false in every case, so that a check can store its reason and leave in one return
// statement. `reason` may be null when the caller does not want the text.
bool fail(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
    return false;
}

// The names under `key`: none when the key is missing; false when it is not
// an array of product names.
bool readNames(const QVariantMap &configuration, const QString &key, QStringList &names, QString *reason)
{
    // Cleared first, so a missing key leaves an empty list and still counts as success.
    names.clear();
    if (!configuration.contains(key))
        return true;
    const QVariant value = configuration.value(key);
    if (value.typeId() != QMetaType::QVariantList)
        return fail(reason, QStringLiteral("\"%1\" is not an array").arg(key));
    // One bad entry refuses the whole list. `names` may by then hold the entries before it, so the
    // result is only usable when the function answers true; makePlan drops the whole plan
    // otherwise.
    for (const QVariant &entry : value.toList()) {
        if (entry.typeId() != QMetaType::QString || !isProductName(entry.toString()))
            return fail(reason, QStringLiteral("\"%1\" holds an entry that is not the product's").arg(key));
        names << entry.toString();
    }
    return true;
}

// The counterpart of readNames for paths. What it stores is the expanded and cleaned path from
// productPath, not the text of the plist, so later steps work on exactly what was checked.
bool readPaths(const QVariantMap &configuration, const QString &key, const User &user, QStringList &paths,
               QString *reason)
{
    paths.clear();
    if (!configuration.contains(key))
        return true;
    const QVariant value = configuration.value(key);
    if (value.typeId() != QMetaType::QVariantList)
        return fail(reason, QStringLiteral("\"%1\" is not an array").arg(key));
    for (const QVariant &entry : value.toList()) {
        // An entry that is not a string becomes nullopt here and is refused by the same test as a
        // path outside the permitted places.
        const std::optional<QString> path = entry.typeId() == QMetaType::QString
            ? productPath(entry.toString(), user.home, tw::rootPath(QStringLiteral("/")))
            : std::nullopt;
        if (!path)
            return fail(reason, QStringLiteral("\"%1\" holds a path outside the product's places").arg(key));
        paths << *path;
    }
    return true;
}

bool pointsInto(const QString &path, const QString &folder)
{
    // Only `path` is cleaned; `folder` must already be clean and without a trailing slash. The
    // added slash keeps a neighbour out: for the folder "/Applications/Tidewell.app", the path
    // "/Applications/Tidewell.app.old/x" does not match. Links are not resolved.
    const QString clean = QDir::cleanPath(path);
    return clean == folder || clean.startsWith(folder + QLatin1Char('/'));
}

// Carries out one checked Plan. It holds the plan by reference, so the plan must outlive it;
// execute() uses it as a temporary within one statement.
class Remover {
public:
    explicit Remover(const Plan &plan) : m_plan(plan) {}

    int run()
    {
        // What the installations made, read before their record goes.
        QStringList createdFolders;
        // removeDaemon deletes each label's record, so the folders of all daemons are gathered
        // before the first one is removed. A folder that several daemons recorded is taken once.
        for (const QString &label : m_plan.daemons) {
            for (const QString &folder : tw::sm::createdFolders(label)) {
                if (!createdFolders.contains(folder))
                    createdFolders << folder;
            }
        }
        // And the folders of the user's home the product made.
        const QStringList madeInHome = tw::madeHomeFolders(m_plan.user.home);
        // Has to come before the bundle is removed: the helpers are identified by reading the
        // bundles in its Contents/Library/LoginItems on disk.
        endStatusMenuHelpers();
        for (const QString &label : m_plan.daemons)
            removeDaemon(label);
        removeSystemFile(tw::sm::polkitPolicyPath());
        // An agent's plist may lie in the user's Library or in the one below the root, so both
        // places are tried; remove() passes over the absent one. The labels went through
        // isProductName, which admits no slash, so they cannot lead out of these folders.
        for (const QString &label : m_plan.agents) {
            remove(m_plan.user.home + QStringLiteral("/Library/LaunchAgents/") + label + QStringLiteral(".plist"));
            remove(tw::rootPath(QStringLiteral("/Library/LaunchAgents/") + label + QStringLiteral(".plist")));
        }
        removeAutostartEntries();
        removeDefaultAppsEntries();
        for (const QString &path : m_plan.paths)
            remove(path);
        if (!m_plan.keepUserData) {
            for (const QString &domain : m_plan.preferences)
                remove(m_plan.user.home + QStringLiteral("/Library/Preferences/") + domain + QStringLiteral(".plist"));
            for (const QString &path : m_plan.optionalPaths)
                remove(path);
        }
        if (m_plan.removeProductBundle)
            remove(m_plan.productBundle);
        removeRuntimeFolder();
        // The folders can only be empty once everything above has gone, which is why both calls
        // close the run. A folder that still holds something is left without counting as a
        // failure.
        removeEmptyFolders(createdFolders, tw::rootPath(QStringLiteral("/")));
        removeEmptyFolders(madeInHome, m_plan.user.home);
        return m_failures == 0 ? kDone : kSomeFailed;
    }

private:
    void failed(const QString &what, const QString &why)
    {
        // Every counted failure turns the exit status into kSomeFailed at the end of run();
        // nothing is thrown and the next step follows.
        ++m_failures;
        std::fprintf(stderr, "Uninstaller: %s: %s\n", qPrintable(what), qPrintable(why));
    }

    void remove(const QString &path)
    {
        struct stat status;
        // lstat looks at the link itself, so a dangling link still counts as present and is
        // removed. Only ENOENT ends the call quietly; after another error removeItem is still
        // tried, and its own error gets reported.
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0 && errno == ENOENT)
            return;
        if (const tw::OptionalError error = LUNFileOperations::removeItem(path))
            failed(path, error->localizedDescription);
    }

    // The user's status-menu helpers that run from the product's bundle, or
    // from a copy of it that an update replaced while they ran.
    void endStatusMenuHelpers()
    {
        // The list is taken once for all identifiers, so a process in it may have ended by the
        // time its turn comes; the checks in the loop allow for that.
        const tw::RunningApplicationsLinux running(m_plan.user.uid);
        const QList<tw::RunningApplication> applications = running.runningApplications();
        const QDir loginItems(m_plan.productBundle + QStringLiteral("/Contents/Library/LoginItems"));
        for (const QString &identifier : m_plan.loginItems) {
            // Stays empty when no bundle in the folder carries the identifier. If several do, the
            // last by name is used.
            QString helper;
            for (const QString &entry : loginItems.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
                if (tw::Bundle(loginItems.filePath(entry)).bundleIdentifier() == identifier)
                    helper = loginItems.filePath(entry);
            }
            for (const tw::RunningApplication &application : applications) {
                struct stat process;
                // The owner of /proc/<pid> is checked again just before the signal, because the
                // tool runs as root and kill() would reach any user's process. A process that has
                // vanished fails the stat and is passed over.
                const QByteArray proc = "/proc/" + QByteArray::number(application.processIdentifier);
                if (::stat(proc.constData(), &process) != 0 || process.st_uid != m_plan.user.uid)
                    continue;
                // Both conditions are needed: the same helper running from another copy of the
                // product, outside this bundle, does not count as ours here.
                const bool ours = application.bundleIdentifier == identifier
                    && pointsInto(application.bundlePath, m_plan.productBundle);
                if (!ours && !tw::isReplacedCopyOf(application, helper, m_plan.user.uid, QStringLiteral("/proc")))
                    continue;
                // SIGTERM asks the helper to end, and the tool does not wait for it. ESRCH means
                // it was gone already, which is the wanted result.
                if (::kill(pid_t(application.processIdentifier), SIGTERM) != 0 && errno != ESRCH)
                    failed(application.executablePath, QString::fromLocal8Bit(std::strerror(errno)));
            }
        }
    }

    void removeDaemon(const QString &label)
    {
        // Fetched before the job's plist is removed below, since the service names under
        // "MachServices" are needed further down to find the sockets.
        const QVariantMap job = tw::sm::jobDictionary(tw::sm::Domain::System, label);
        // A job that could not be stopped is recorded as a failure, but its files are removed all
        // the same.
        if (!tw::sm::stopJob(label))
            failed(label, QStringLiteral("the job could not be stopped"));
        if (tw::sm::usesSystemd())
            removeSystemdUnit(label);
        remove(tw::sm::jobPlistPath(tw::sm::Domain::System, label));
        remove(tw::sm::privilegedHelperPath(label));
        remove(tw::sm::privilegedSupervisorPath(label));
        remove(tw::sm::createdFoldersRecordPath(label));
        // Its own folder of restore records and copy journal, which nothing
        // but that daemon reads. The records are what the user's restore
        // points need to be restored (and the journal what lets a helper
        // installed again finish what this one left): they stay with the
        // user data they serve.
        if (!m_plan.keepUserData)
            remove(tw::rootPath(QStringLiteral("/Library/Application Support/") + label));
        // The sockets and the pid file lie in /var/run, a system folder the
        // file operations refuse under the real root.
        const QVariantMap services = job.value(QStringLiteral("MachServices")).toMap();
        // These keys come from the job description and not from the checked configuration, so each
        // one is tested here. A key such as "com.example.other" or one with a slash is passed
        // over, and no file outside the product's names in /var/run is touched.
        for (auto it = services.constBegin(); it != services.constEnd(); ++it) {
            if (isProductName(it.key()))
                removeSystemFile(tw::rootPath(QStringLiteral("/var/run/") + it.key()), true);
        }
        removeSystemFile(tw::sm::daemonPidFilePath(label));
        // The processes the daemon remembers as authorised.
        removeSystemFile(tw::rootPath(QStringLiteral("/var/run/") + label + QStringLiteral(".authorised")));
    }

    // The user's runtime folder (<root>/tmp/tidewell-<uid>, the temporary
    // folder of the product's programs when no other is set), when it is the
    // user's own folder.
    void removeRuntimeFolder()
    {
        // For uid 1000 this is tmp/tidewell-1000 below the root. Other users can create names in a
        // temporary folder too, so it goes only as a real directory owned by the user; a link
        // under that name fails S_ISDIR because lstat does not follow it.
        const QString folder = tw::rootPath(QStringLiteral("/tmp/tidewell-%1").arg(m_plan.user.uid));
        struct stat status;
        if (::lstat(QFile::encodeName(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode)
            || status.st_uid != m_plan.user.uid)
            return;
        remove(folder);
    }

    // Folders made by the product (relative to `base`), deepest first, each
    // only when it is empty now; reached one component at a time without
    // following links.
    void removeEmptyFolders(QStringList folders, const QString &base)
    {
        // More slashes means deeper: "Library/A/B" with two comes before "Library/A" with one.
        // Removing the child first is what lets its parent become empty in the same pass.
        std::sort(folders.begin(), folders.end(),
                  [](const QString &a, const QString &b) { return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/')); });
        for (const QString &folder : std::as_const(folders)) {
            const QStringList components = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            if (components.isEmpty())
                continue;
            // `base` itself may be reached through a link, as it is opened without O_NOFOLLOW;
            // that flag applies to the components below it.
            int parent = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            // Stops one short of the end, because the last name is given to unlinkat relative to
            // its parent. For "Library/A/B" it opens "Library", then "A", and "B" is removed from
            // the latter. Each step closes the descriptor it came from, so one is open at a time.
            for (qsizetype i = 0; parent >= 0 && i + 1 < components.size(); ++i) {
                const int next = ::openat(parent, QFile::encodeName(components.at(i)).constData(),
                                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                ::close(parent);
                parent = next;
            }
            // A component that is missing, a link or not a directory ends the walk, and the folder
            // is passed over without a failure.
            if (parent < 0)
                continue;
            // AT_REMOVEDIR makes this an rmdir, so the kernel itself refuses a folder with entries
            // and no separate emptiness test can go stale. ENOTEMPTY and EEXIST both report that
            // refusal, and ENOENT means the folder has gone already; other errors count as
            // failures.
            if (::unlinkat(parent, QFile::encodeName(components.last()).constData(), AT_REMOVEDIR) != 0
                && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST)
                failed(base + QLatin1Char('/') + folder, QString::fromLocal8Bit(std::strerror(errno)));
            ::close(parent);
        }
    }

    // The systemd unit, the polkit policy, the service sockets and the pid
    // file lie in system folders that the file operations refuse to touch:
    // they are the files removed here directly, and only as plain files (or
    // sockets) under their exact names.
    bool removeSystemFile(const QString &path, bool socketToo = false)
    {
        struct stat status;
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            return true;
        // The type comes from lstat, so a link is neither followed nor unlinked but reported as a
        // failure. Sockets pass only where the caller expects one.
        const bool plain = S_ISREG(status.st_mode) || (socketToo && S_ISSOCK(status.st_mode));
        if (!plain || ::unlink(QFile::encodeName(path).constData()) != 0) {
            failed(path, QStringLiteral("the file could not be removed"));
            return false;
        }
        return true;
    }

    void removeSystemdUnit(const QString &label)
    {
        const QString unit = label + QStringLiteral(".service");
        const QString path = kSystemdUnitFolder + QLatin1Char('/') + unit;
        struct stat status;
        // Without a unit file there is nothing to disable, and systemctl is not started.
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            return;
        // The unit is disabled while its file still exists, and systemd is told to reload only
        // once the file has gone. The other way round, it would go on knowing a unit that is no
        // longer there.
        tw::Task(kSystemctl, {QStringLiteral("disable"), unit}).run(30000);
        if (removeSystemFile(path))
            tw::Task(kSystemctl, {QStringLiteral("daemon-reload")}).run(30000);
    }

    void removeAutostartEntries()
    {
        const QDir folder(m_plan.user.configHome + QStringLiteral("/autostart"));
        const QStringList names = folder.entryList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Hidden);
        for (const QString &name : names) {
            const QString path = folder.filePath(name);
            // QDir::Files also lists links to files, so they are sorted out here.
            if (QFileInfo(path).isSymLink())
                continue;
            QFile file(path);
            // An entry larger than 64 KiB (65536 bytes) is passed over unread, which bounds what
            // readAll() below takes into memory.
            if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
                continue;
            for (const QByteArray &line : file.readAll().split('\n')) {
                const QByteArray trimmed = line.trimmed();
                if (!trimmed.startsWith("X-Tidewell-BundlePath="))
                    continue;
                // The first line with this key decides and ends the search. An entry that names
                // another copy of the product, outside this bundle, stays.
                if (pointsInto(QString::fromUtf8(trimmed.mid(trimmed.indexOf('=') + 1)), m_plan.productBundle))
                    remove(path);
                break;
            }
        }
    }

    // The entries Default Apps made for applications it was asked to open
    // files with: only plain files named and marked as ours.
    void removeDefaultAppsEntries()
    {
        // With an empty data folder the path below would become "/applications" at the top of the
        // file system.
        if (m_plan.user.dataHome.isEmpty())
            return;
        for (const QString &path : tw::XdgHandlerStore::ownEntries(m_plan.user.dataHome + QStringLiteral("/applications")))
            remove(path);
    }

    const Plan &m_plan;
    int m_failures = 0;
};

// The names in the open folder `folder` (without "." and ".."); with
// `firstOnly`, at most one.
QByteArrayList entryNames(int folder, bool firstOnly = false)
{
    QByteArrayList names;
    // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
    // used and the caller's `folder` stays open. The two share one read position, hence the
    // rewind: findUnremovable may list a folder that has been read before.
    const int copy = ::dup(folder);
    DIR *dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir) {
        if (copy >= 0)
            ::close(copy);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // A copy is needed because the next readdir may overwrite the entry's buffer.
        names << QByteArray(entry->d_name);
        if (firstOnly)
            break;
    }
    ::closedir(dir);
    return names;
}

// The folder open as `folder` (at `path`, on the device `device`), or the
// topmost folders in it, when the user could not remove them.
void findUnremovable(int folder, const QByteArray &path, dev_t device, uid_t user, QByteArrayList &found)
{
    struct stat status;
    // Checked on the open descriptor, and so on the folder really reached, even if the name was
    // changed after the caller's look at it.
    if (::fstat(folder, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_dev != device)
        return;
    // A foreign folder with entries is reported and not entered. With uid 1000, a folder "A" of
    // the user holding "B" of root with a file in it yields only "A/B", whatever lies further
    // down.
    if (status.st_uid != user) {
        // Empty, it goes with the user's folder holding it.
        if (!entryNames(folder, true).isEmpty())
            found << path;
        return;
    }
    QByteArrayList names = entryNames(folder);
    // readdir gives no particular order; sorting keeps the report the same from run to run.
    std::sort(names.begin(), names.end());
    for (const QByteArray &name : std::as_const(names)) {
        struct stat entry;
        // Only directories on the same device matter here. Plain files and links are passed over,
        // since deleting them depends on the folder that holds them and not on their own owner.
        if (::fstatat(folder, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(entry.st_mode)
            || entry.st_dev != device)
            continue;
        // Each level keeps its descriptor open until its children are done, so the number of open
        // descriptors grows with the depth of the tree.
        const int child = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0)
            continue;
        findUnremovable(child, path + '/' + name, device, user, found);
        ::close(child);
    }
}

} // namespace

QByteArrayList unremovableKeptFolders(const Plan &plan)
{
    QByteArrayList found;
    if (!plan.keepUserData || plan.user.home.isEmpty())
        return found;
    // The kept paths were cleaned by productPath, so the home must be cleaned too: "/home/user/"
    // would otherwise give the prefix "/home/user//", which matches none of them. Kept paths below
    // the root's Library fail the test and are left out.
    const QString home = QDir::cleanPath(plan.user.home);
    for (const QString &path : plan.optionalPaths) {
        if (!path.startsWith(home + QLatin1Char('/')))
            continue;
        // From the home the user database names, one step at a time.
        int folder = ::open(QFile::encodeName(home).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // The same walk as in removeEmptyFolders, but through the last component too, since the
        // kept folder itself is to be examined. A missing folder or a link on the way leaves
        // `folder` negative and the path is passed over.
        for (const QString &component : path.mid(home.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (folder < 0)
                break;
            const int next = ::openat(folder, QFile::encodeName(component).constData(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(folder);
            folder = next;
        }
        if (folder < 0)
            continue;
        struct stat status;
        // The device is that of the kept folder, not of the home, so a kept folder that is a mount
        // point of its own is still searched.
        if (::fstat(folder, &status) == 0)
            findUnremovable(folder, QFile::encodeName(path), status.st_dev, plan.user.uid, found);
        ::close(folder);
    }
    return found;
}

// Accepted names are joined into file paths and unit names, so a slash must not pass.
// "com.zavrin.Tidewell.helper-2" is accepted; "com.zavrin.TidewellX", "com.zavrin.Tidewell." and
// "com.zavrin.Tidewell..x" are not.
bool isProductName(const QString &name)
{
    if (name != kProductIdentifier && !name.startsWith(kProductIdentifier + QLatin1Char('.')))
        return false;
    if (name.endsWith(QLatin1Char('.')) || name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name) {
        // Compared by ASCII ranges, because QChar::isLetter() would also admit letters of other
        // scripts.
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('-')
            || c == QLatin1Char('_');
        if (!allowed)
            return false;
    }
    return true;
}

std::optional<QString> productPath(const QString &path, const QString &home, const QString &root)
{
    QString expanded = path;
    // Only the caller's own "~" is expanded. A form such as "~other/x" stays as it is, does not
    // begin with a slash and is refused below.
    if (expanded == QLatin1String("~") || expanded.startsWith(QLatin1String("~/"))) {
        if (home.isEmpty())
            return std::nullopt;
        expanded = home + expanded.mid(1);
    }
    // A null character would end the path early in the C calls, which would then act on a
    // different path from the one checked.
    if (!expanded.startsWith(QLatin1Char('/')) || expanded.contains(QChar(0)))
        return std::nullopt;
    // Cleaning precedes the comparison so that ".." cannot lead out afterwards: with the home
    // "/home/user", "~/Library/Caches/Tidewell/../../Other" becomes "/home/user/Library/Other" and
    // matches no base.
    const QString clean = QDir::cleanPath(expanded);

    QStringList bases;
    if (!home.isEmpty()) {
        for (const char *folder : {"Application Support", "Caches", "Logs", "Saved Application State", "Containers"})
            bases << QDir::cleanPath(home + QStringLiteral("/Library/") + QLatin1String(folder));
    }
    for (const char *folder : {"Application Support", "Caches", "Logs"})
        bases << QDir::cleanPath(root + QStringLiteral("/Library/") + QLatin1String(folder));
    for (const QString &base : std::as_const(bases)) {
        // The slash means a base folder itself is refused; only something inside it can match.
        if (!clean.startsWith(base + QLatin1Char('/')))
            continue;
        // For "/home/user/Library/Caches/Tidewell/a/b" the part tested is "Tidewell"; what follows
        // it is free.
        if (isProductEntryName(clean.mid(base.size() + 1).section(QLatin1Char('/'), 0, 0)))
            return clean;
    }
    return std::nullopt;
}

std::optional<User> currentUser()
{
    User user;
    const QByteArray pkexecUid = qgetenv("PKEXEC_UID");
    if (!pkexecUid.isEmpty()) {
        // A PKEXEC_UID that is set but is no number or no known user ends in nullopt. Falling
        // through to the code below would take the caller, who is root under pkexec, for the user.
        bool ok = false;
        const uint uid = pkexecUid.toUInt(&ok);
        const passwd *entry = ok ? ::getpwuid(uid_t(uid)) : nullptr;
        if (!entry || !entry->pw_dir || entry->pw_dir[0] != '/')
            return std::nullopt;
        user.uid = uid_t(uid);
        user.home = QFile::decodeName(entry->pw_dir);
        // The XDG variables are not consulted in this branch, as the environment is not the user's
        // own session; the standard places below the home are used.
        user.configHome = user.home + QStringLiteral("/.config");
        user.dataHome = user.home + QStringLiteral("/.local/share");
        return user;
    }
    user.uid = ::getuid();
    user.home = qEnvironmentVariable("HOME");
    if (user.home.isEmpty()) {
        const passwd *entry = ::getpwuid(user.uid);
        if (!entry || !entry->pw_dir)
            return std::nullopt;
        user.home = QFile::decodeName(entry->pw_dir);
    }
    // The fallback applies only when a variable is unset. One that is set but empty gives an empty
    // string, which removeDefaultAppsEntries tests for in the case of the data folder.
    user.configHome = qEnvironmentVariable("XDG_CONFIG_HOME", user.home + QStringLiteral("/.config"));
    user.dataHome = qEnvironmentVariable("XDG_DATA_HOME", user.home + QStringLiteral("/.local/share"));
    return user;
}

std::optional<Plan> makePlan(const QStringList &arguments, const QString &toolFolder, const User &user,
                             QString *reason)
{
    // The size is tested first, so the indexing after it stays in range. The order of the options
    // is fixed.
    if (arguments.size() != 4 || arguments[0] != QLatin1String("-config") || arguments[2] != QLatin1String("-keepUserData")
        || (arguments[3] != QLatin1String("1") && arguments[3] != QLatin1String("0"))) {
        fail(reason, QStringLiteral("usage: Uninstaller -config <Uninstaller.plist> -keepUserData 1|0"));
        return std::nullopt;
    }
    Plan plan;
    plan.user = user;
    plan.keepUserData = arguments[3] == QLatin1String("1");

    // The configuration is the plain file beside the tool, nothing else.
    const QString configuration = arguments[1];
    const QFileInfo info(configuration);
    struct stat status;
    // lstat makes a link in place of the plist fail S_ISREG. The folders are compared in canonical
    // form, so another spelling of the same folder is accepted, and the empty result is excluded
    // because two missing folders would seem equal.
    if (!info.isAbsolute() || info.fileName() != kConfigurationName
        || ::lstat(QFile::encodeName(configuration).constData(), &status) != 0 || !S_ISREG(status.st_mode)
        || canonical(info.path()).isEmpty() || canonical(info.path()) != canonical(toolFolder)) {
        fail(reason, QStringLiteral("the configuration is not the tool's own Uninstaller.plist"));
        return std::nullopt;
    }
    // The tool lies in "<product>.app/Contents/Resources/<uninstaller>.app/Contents/Resources".
    const QString folder = canonical(toolFolder);
    const QString uninstallerBundle = bundleOfResources(folder);
    // Two layers are peeled off:
    // "/Applications/Tidewell.app/Contents/Resources/U.app/Contents/Resources" gives the inner
    // "U.app", the folder holding that is again a Contents/Resources, and its bundle is
    // "/Applications/Tidewell.app".
    plan.productBundle = uninstallerBundle.isEmpty() ? QString() : bundleOfResources(QFileInfo(uninstallerBundle).path());
    if (plan.productBundle.isEmpty()) {
        fail(reason, QStringLiteral("the tool does not lie inside the product's bundle"));
        return std::nullopt;
    }

    const QVariant read = tw::readPropertyListFile(configuration);
    if (read.typeId() != QMetaType::QVariantMap) {
        fail(reason, QStringLiteral("the configuration is not a dictionary"));
        return std::nullopt;
    }
    const QVariantMap dictionary = read.toMap();
    QStringList applications;
    // The chain stops at the first list that fails, so `reason` describes that one. "Applications"
    // is checked like the others but not put into the plan.
    if (!readNames(dictionary, QStringLiteral("Agents"), plan.agents, reason)
        || !readNames(dictionary, QStringLiteral("Daemons"), plan.daemons, reason)
        || !readNames(dictionary, QStringLiteral("LoginItems"), plan.loginItems, reason)
        || !readNames(dictionary, QStringLiteral("Preferences"), plan.preferences, reason)
        || !readNames(dictionary, QStringLiteral("Applications"), applications, reason)
        || !readPaths(dictionary, QStringLiteral("Paths"), user, plan.paths, reason)
        || !readPaths(dictionary, QStringLiteral("OptionalPaths"), user, plan.optionalPaths, reason))
        return std::nullopt;
    // Only the type is checked; the value is not used for the removal.
    if (dictionary.contains(QStringLiteral("DockIcon")) && dictionary.value(QStringLiteral("DockIcon")).typeId() != QMetaType::QString) {
        fail(reason, QStringLiteral("\"DockIcon\" is not a string"));
        return std::nullopt;
    }

    // The bundle goes only when it is the product's and lies where
    // applications are installed.
    const QVariant identifier = tw::readPropertyListFile(plan.productBundle + QStringLiteral("/Contents/Info.plist"))
                                    .toMap()
                                    .value(QStringLiteral("CFBundleIdentifier"));
    const QString parent = canonical(QFileInfo(plan.productBundle).path());
    const QString systemApplications = canonical(tw::rootPath(QStringLiteral("/Applications")));
    const QString userApplications = canonical(user.home + QStringLiteral("/Applications"));
    // A mismatch here does not refuse the plan: the bundle stays where it is and everything else
    // is still removed. `parent` must not be empty, since a missing Applications folder also gives
    // an empty canonical path and would match it.
    plan.removeProductBundle = identifier.typeId() == QMetaType::QString && identifier.toString() == kProductIdentifier
        && !parent.isEmpty() && (parent == systemApplications || parent == userApplications);
    return plan;
}

int execute(const Plan &plan)
{
    const int status = Remover(plan).run();
    // Searched after the removal, so the report describes what is really left. These folders do
    // not affect the exit status.
    for (const QByteArray &folder : unremovableKeptFolders(plan))
        std::fputs(KVUKeptFolders::line(folder).constData(), stdout);
    std::fflush(stdout);
    return status;
}

int run(const QStringList &arguments)
{
    const std::optional<User> user = currentUser();
    if (!user) {
        std::fprintf(stderr, "Uninstaller: the user cannot be determined\n");
        return kRefused;
    }
    // Taken from the kernel's link to the running program and not from the program name, which
    // whoever starts the tool can choose. makePlan relies on this folder to find the configuration
    // and the bundle.
    const QString tool = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    QString reason;
    const std::optional<Plan> plan = makePlan(arguments, QFileInfo(tool).path(), *user, &reason);
    if (!plan) {
        std::fprintf(stderr, "Uninstaller: refused: %s\n", qPrintable(reason));
        return kRefused;
    }
    return execute(*plan);
}

} // namespace KVUUninstallerTool
